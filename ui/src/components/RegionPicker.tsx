import type { DataRegion, RegionChoice } from '../lib/providers';

interface RegionPickerProps {
  regions: readonly RegionChoice[];
  /** The account's region; a record without a known one is in the default (first) region. */
  value: DataRegion | undefined;
  onChange: (region: DataRegion) => void;
}

/** The data region of an account that is not connected yet, for a provider with several. */
export function RegionPicker({ regions, value, onChange }: RegionPickerProps) {
  const shown = regions.find((r) => r.value === value) ?? regions[0];
  return (
    <label className="region-row">
      <span>Data Region:</span>
      <select value={shown.value} onChange={(e) => onChange(e.target.value as DataRegion)}>
        {regions.map((r) => (
          <option key={r.value} value={r.value}>
            {r.label}
          </option>
        ))}
      </select>
    </label>
  );
}
