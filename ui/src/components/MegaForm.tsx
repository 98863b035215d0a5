import { useEffect, useState, type RefObject } from 'react';
import type { CardState } from '../lib/cardController';
import { megaUnsupportedText, type CommandClient } from '../lib/commandClient';
import { Spinner } from './icons';

export interface MegaFields {
  email: string;
  password: string;
  code: string;
}

export const NO_MEGA_FIELDS: MegaFields = { email: '', password: '', code: '' };

interface MegaFormProps {
  client: CommandClient;
  state: CardState;
  /** What the card is busy with, shown on the button; null when it is not. */
  busy: string | null;
  colour: string;
  fields: MegaFields;
  onFieldsChange: (fields: MegaFields) => void;
  onSubmit: () => void;
  codeField: RefObject<HTMLInputElement>;
}

/**
 * How a Mega account that is not connected yet signs in: e-mail address, password and, when Mega asks
 * for it, the two-factor code. An engine without the Mega backend cannot connect the account: that is
 * said before anyone types a password.
 */
export function MegaForm({ client, state, busy, colour, fields, onFieldsChange, onSubmit, codeField }: MegaFormProps) {
  const [engineNotice, setEngineNotice] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void client.engineInfo().then((info) => {
      if (current && info && !info.backends.includes('mega')) setEngineNotice(megaUnsupportedText(info.version));
    });
    return () => {
      current = false;
    };
  }, [client]);

  const label = busy ?? (state.twoFactorStep ? 'Verify 2FA & Connect' : 'Connect Account');
  return (
    <>
      {engineNotice && (
        <p className="engine-notice" role="status">
          {engineNotice}
        </p>
      )}
      <form
        className="mega-form"
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
      >
        <label className="field">
          <span>Email</span>
          <input
            type="email"
            required
            placeholder="you@example.com"
            autoComplete="username"
            value={fields.email}
            onChange={(e) => onFieldsChange({ ...fields, email: e.target.value })}
          />
        </label>
        <label className="field">
          <span>Password</span>
          <input
            type="password"
            required
            placeholder="••••••••"
            autoComplete="current-password"
            value={fields.password}
            onChange={(e) => onFieldsChange({ ...fields, password: e.target.value })}
          />
        </label>
        {state.twoFactorStep && (
          <label className="field">
            <span>2FA Verification Code</span>
            <input
              ref={codeField}
              type="text"
              required
              maxLength={6}
              inputMode="numeric"
              autoComplete="one-time-code"
              className="code-field"
              placeholder="123456"
              value={fields.code}
              onChange={(e) => onFieldsChange({ ...fields, code: e.target.value })}
            />
          </label>
        )}
        <button
          type="submit"
          className="button primary full"
          style={{ backgroundColor: colour }}
          disabled={busy !== null || engineNotice !== null}
          aria-busy={busy !== null}
        >
          {busy !== null && <Spinner size={16} />}
          {label}
        </button>
      </form>
    </>
  );
}
