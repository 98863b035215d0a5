export default function App() {
  return (
    <main>
      <h1>Halvora</h1>
      <p>Your cloud storage accounts, mounted as local drives.</p>
    </main>
  );
}
