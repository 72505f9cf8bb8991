// A menu or pop-over that closes on a press outside it and on Escape: its open state and the
// ref to put on its root element (which holds the button that opens it, then the pop-over). A
// menu (role="menu") takes the focus on its first item as it opens; the arrow keys move between
// its items; Escape gives the focus back to the button that opened it.
import { useEffect, useRef, useState } from 'preact/hooks';

const items = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])')];

export function usePopover<T extends HTMLElement = HTMLDivElement>() {
  const [open, setOpen] = useState(false);
  const root = useRef<T>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const menu = root.current ? items(root.current) : [];
    menu[0]?.focus();
    const onKey = (event: KeyboardEvent) => {
      const element = root.current;
      if (event.key === 'Escape') {
        const inside = element?.contains(document.activeElement);
        setOpen(false);
        if (inside) element?.querySelector<HTMLElement>('button')?.focus();
      } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && element?.contains(document.activeElement)) {
        const list = items(element);
        if (list.length === 0) return;
        event.preventDefault();
        const at = list.indexOf(document.activeElement as HTMLElement);
        list[(at + (event.key === 'ArrowDown' ? 1 : -1) + list.length) % list.length]!.focus();
      }
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return { open, setOpen, root };
}
