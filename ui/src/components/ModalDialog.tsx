import { useEffect, useId, useRef, type ReactNode } from 'react';
import { CloseIcon } from './icons';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface Props {
  title: string;
  icon: ReactNode;
  onClose: () => void;
  children: ReactNode;
}

/**
 * The frame of every dialog. It closes only through its own buttons: neither a click on the dark
 * layer nor Escape closes it. Keyboard focus stays inside while it is open and goes back where it
 * was when it closes. Draw it only while the dialog is open.
 */
export function ModalDialog({ title, icon, onClose, children }: Props) {
  const card = useRef<HTMLDivElement>(null);
  const titleId = useId();

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const root = card.current!;
    const first = root.querySelector<HTMLElement>('[data-autofocus]') ?? root.querySelector<HTMLElement>(FOCUSABLE);
    (first ?? root).focus();
    // Focus that leaves the dialog by any road (a click behind it, a script) is brought back.
    const keepInside = (event: FocusEvent) => {
      if (!root.contains(event.target as Node)) root.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    };
    document.addEventListener('focusin', keepInside);
    return () => {
      document.removeEventListener('focusin', keepInside);
      if (before && before.isConnected) before.focus();
    };
  }, []);

  const cycleFocus = (event: React.KeyboardEvent) => {
    if (event.key !== 'Tab') return;
    const items = Array.from(card.current!.querySelectorAll<HTMLElement>(FOCUSABLE));
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === card.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="modal-layer">
      <div
        className="modal-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        ref={card}
        tabIndex={-1}
        onKeyDown={cycleFocus}
      >
        <div className="modal-header">
          <span className="modal-icon">{icon}</span>
          <h2 id={titleId} className="modal-title">
            {title}
          </h2>
          <button
            type="button"
            className="icon-button modal-close"
            aria-label="Close dialog"
            title="Close"
            onClick={onClose}
          >
            <CloseIcon />
          </button>
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
