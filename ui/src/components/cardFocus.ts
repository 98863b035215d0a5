import { useEffect, useLayoutEffect, useRef } from 'react';
import type { CardState } from '../lib/cardController';

/**
 * Where the keyboard focus goes when the control that had it goes away or is disabled by an action
 * of a card: the card itself while it is busy, then its next control (the code field when the
 * two-factor step is open, else its first button). The code field also takes the focus when the
 * two-factor step appears, and again after a wrong code.
 *
 * The card's root takes cardRef and the code field codeField; the card calls fromHere() as an action
 * starts, so that the focus stays in the card only when the action came from one of its controls.
 */
export function useCardFocus(busy: string | null, state: CardState) {
  const cardRef = useRef<HTMLElement>(null);
  const codeField = useRef<HTMLInputElement>(null);
  // Set when an action starts from a control of this card: focus then stays in the card.
  const keepFocus = useRef(false);
  const { status, authenticated, twoFactorStep, message } = state;

  useLayoutEffect(() => {
    const root = cardRef.current;
    if (!root || !keepFocus.current) return;
    const active = document.activeElement as HTMLElement | null;
    const lost = !active || active === document.body || active === root || (active as HTMLButtonElement).disabled;
    if (!lost) {
      if (!root.contains(active)) keepFocus.current = false;
      return;
    }
    if (busy !== null) {
      root.focus();
      return;
    }
    keepFocus.current = false;
    const next =
      (twoFactorStep ? codeField.current : null) ??
      root.querySelector<HTMLElement>('.card-buttons button:not(:disabled), .mega-form button:not(:disabled)');
    (next ?? root).focus();
  }, [busy, status, authenticated, twoFactorStep]);

  useEffect(() => {
    if (twoFactorStep && status === 'error') codeField.current?.focus();
  }, [twoFactorStep, status, message]);

  const fromHere = () => {
    keepFocus.current = cardRef.current?.contains(document.activeElement) ?? false;
  };
  return { cardRef, codeField, fromHere };
}
