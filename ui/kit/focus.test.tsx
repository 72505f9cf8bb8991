// @vitest-environment happy-dom
// The keyboard in the kit's dialogs and radio groups: a dialog takes the focus, keeps it, closes
// on Escape (the top one first) and gives the focus back; the arrow keys move through a radio
// group, which Tab enters at its current option only.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { Modal, ModalHead } from './Modal';
import { Segmented } from './Segmented';

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});

const key = async (key: string, shiftKey = false) => {
  await act(async () => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true }));
  });
};
const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === label)!;
const focused = () => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent || document.activeElement?.id;

function Dialogs() {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setFirst(true)}>
        Open
      </button>
      {first && (
        <Modal label="First" onClose={() => setFirst(false)}>
          <ModalHead title="First" onClose={() => setFirst(false)} />
          <input id="name" />
          <button type="button" onClick={() => setSecond(true)}>
            More
          </button>
        </Modal>
      )}
      {second && (
        <Modal label="Second" onClose={() => setSecond(false)}>
          <button type="button">Only</button>
        </Modal>
      )}
    </>
  );
}

describe('dialogs', () => {
  it('take the focus, keep it, close from the top on Escape and give the focus back', async () => {
    await act(async () => render(<Dialogs />, root));
    button('Open').focus();
    await act(async () => button('Open').click());
    // Into the first field, past the close button.
    expect(focused()).toBe('name');
    // Tab goes round inside: from the last control to the first, and back with Shift.
    button('More').focus();
    await key('Tab');
    expect(focused()).toBe('Close');
    await key('Tab', true);
    expect(focused()).toBe('More');

    await act(async () => button('More').click());
    expect(focused()).toBe('Only');
    await key('Escape');
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(focused()).toBe('More');
    await key('Escape');
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(0);
    expect(focused()).toBe('Open');
  });
});

describe('radio groups', () => {
  it('are one stop for Tab, and the arrows choose the next option round the ends', async () => {
    function Group() {
      const [value, setValue] = useState<'a' | 'b' | 'c'>('a');
      return (
        <Segmented<'a' | 'b' | 'c'>
          label="Letters"
          value={value}
          onChange={setValue}
          options={[
            { value: 'a', label: 'A' },
            { value: 'b', label: 'B' },
            { value: 'c', label: 'C' },
          ]}
        />
      );
    }
    await act(async () => render(<Group />, root));
    const stops = () => [...root.querySelectorAll('[role="radio"]')].map((r) => r.getAttribute('tabindex'));
    expect(stops()).toEqual(['0', '-1', '-1']);
    button('A').focus();
    await key('ArrowRight');
    expect([focused(), stops()]).toEqual(['B', ['-1', '0', '-1']]);
    await key('ArrowLeft');
    await key('ArrowLeft');
    expect([focused(), button('C').getAttribute('aria-checked')]).toEqual(['C', 'true']);
  });
});
