import { useState } from 'react';

interface CardNameProps {
  /** The name as stored; the field starts with it. */
  saved: string;
  /** Called with the edited name when the user saves it (the Save button, or Enter in the field). */
  onSave: (name: string) => void;
}

/** A card's custom mount name: the field, and a Save button while the field differs from the stored name. */
export function CardName({ saved, onSave }: CardNameProps) {
  const [edited, setEdited] = useState(saved);
  const changed = edited !== saved;
  const save = () => {
    if (changed) onSave(edited);
  };
  return (
    <>
      <input
        className="name-field"
        type="text"
        placeholder="Custom Mount Name"
        aria-label="Custom Mount Name"
        value={edited}
        onChange={(e) => setEdited(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && save()}
      />
      {changed && (
        <button type="button" className="save-button" onClick={save}>
          Save
        </button>
      )}
    </>
  );
}
