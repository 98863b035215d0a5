import { PROVIDERS, type ProviderId } from '../lib/providers';
import { Logo } from './Logo';

interface Props {
  selected: ProviderId;
  onSelect: (id: ProviderId) => void;
}

export function Sidebar({ selected, onSelect }: Props) {
  return (
    <nav className="sidebar" aria-label="Locations">
      <h2 className="sidebar-heading">Locations</h2>
      <ul className="sidebar-list">
        {PROVIDERS.map((p) => (
          <li key={p.id}>
            <button
              type="button"
              className={`sidebar-item${p.id === selected ? ' selected' : ''}`}
              aria-current={p.id === selected ? 'page' : undefined}
              aria-label={p.name}
              onClick={() => onSelect(p.id)}
            >
              <Logo svg={p.logo} label={p.name} size={20} />
              <span className="sidebar-name">{p.name}</span>
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
