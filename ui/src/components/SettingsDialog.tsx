import { useEffect, useState } from 'react';
import { invoke, type JsonValue } from '../lib/invoke';
import { limitValue, type TransferLimits } from '../lib/transfers';
import { SettingsIcon } from './icons';
import { ModalDialog } from './ModalDialog';

type Direction = 'upload' | 'download';
interface LimitField {
  on: boolean;
  text: string;
}

const failure = (error: unknown) =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
const field = (limit: JsonValue | undefined): LimitField =>
  typeof limit === 'number' ? { on: true, text: String(limit) } : { on: false, text: '' };

/**
 * Halvora's settings: a limit on the upload and the download speed of all drives together, each off
 * by default. They are kept by the core and apply to the running drives at once.
 */
export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const [limits, setLimits] = useState<Record<Direction, LimitField> | null>(null);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    invoke('get_transfer_limits', {}).then(
      (answer) => {
        if (!live) return;
        const kept = (answer ?? {}) as Record<string, JsonValue>;
        setLimits({ upload: field(kept.upload), download: field(kept.download) });
      },
      (reason: unknown) => {
        if (!live) return;
        setLimits({ upload: field(null), download: field(null) });
        setError(failure(reason));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const change = (direction: Direction, next: Partial<LimitField>) => {
    setError('');
    setLimits((current) => current && { ...current, [direction]: { ...current[direction], ...next } });
  };

  const save = async () => {
    if (!limits) return;
    const chosen: TransferLimits = { upload: null, download: null };
    for (const direction of ['upload', 'download'] as const) {
      if (!limits[direction].on) continue;
      const value = limitValue(limits[direction].text, direction);
      if (typeof value === 'string') {
        setError(value);
        return;
      }
      chosen[direction] = value;
    }
    setError('');
    setSaving(true);
    try {
      await invoke('set_transfer_limits', { upload: chosen.upload, download: chosen.download });
      onClose();
    } catch (reason) {
      setError(failure(reason));
    } finally {
      setSaving(false);
    }
  };

  const row = (direction: Direction, label: string) => {
    const limit = limits?.[direction] ?? { on: false, text: '' };
    return (
      <div className="limit-row">
        <label className="limit-check">
          <input
            type="checkbox"
            checked={limit.on}
            disabled={!limits}
            onChange={(e) => change(direction, { on: e.target.checked })}
          />
          {label}
        </label>
        <label className="limit-value">
          <input
            type="text"
            inputMode="decimal"
            aria-label={`${label} (MB/s)`}
            placeholder="2.5"
            value={limit.text}
            disabled={!limit.on}
            onChange={(e) => change(direction, { text: e.target.value })}
            onKeyDown={(e) => e.key === 'Enter' && void save()}
          />
          <span>MB/s</span>
        </label>
      </div>
    );
  };

  return (
    <ModalDialog title="Settings" icon={<SettingsIcon size={18} />} onClose={onClose}>
      <div className="settings">
        {row('upload', 'Limit upload speed')}
        {row('download', 'Limit download speed')}
        <p className="dialog-note">The limits are for all drives together, and apply at once.</p>
        {error && (
          <p className="status-error" role="alert">
            {error}
          </p>
        )}
      </div>
      <div className="dialog-buttons">
        <button type="button" className="button text-red" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="button filled-blue" disabled={!limits || saving} onClick={() => void save()}>
          Save
        </button>
      </div>
    </ModalDialog>
  );
}
