// @vitest-environment happy-dom
// Profile, Account Details and Contact Support in the real frame over a local-storage store.
// Opening links outside (the host's service) is a stand-in that records what it was given.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData, type StoreDocument, type WalletRecord } from '../data/document';
import { supportEmail } from '../data/services';
import { storageHolding } from '../data/testing';
import { App } from '../frame/App';
import { SECTION_VIEWS } from '../context/registries';
import { recordDownloads, typeInto, waitFor } from '../kit/testing';
import { AccountPage } from './account/AccountPage';
import { ACHIEVEMENTS_STORAGE_KEY } from './notifications/achievements';
import { RUN_KEY, RUN_TS_KEY } from './onboarding/answers';
import { PASSPORT_THEME_KEY } from './profile/passport';
import './profile/ProfilePage';
import { SupportPage } from './support/SupportPage';
import { mailBody } from './support/support';

let root: HTMLElement;
let storage: Storage;

function doc(settings: Record<string, unknown> = {}, wallet: Partial<WalletRecord> = {}): StoreDocument {
  const d = emptyData(new Date('2025-06-15T12:00:00.000Z'));
  Object.assign(d.settings, { onboardingCompleted: true, notificationsInitializedAt: '2025-06-15T12:00:00.000Z' }, settings);
  Object.assign(d.wallet, wallet);
  return d;
}

async function mount(path: string, document: StoreDocument = doc(), backing: Storage = storageHolding(document)) {
  window.history.replaceState(null, '', path);
  storage = backing;
  const provider = createLocalStorageProvider({ storage });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  return provider;
}

const stored = (): StoreDocument => JSON.parse(storage.getItem(LOCAL_STORAGE_KEY)!).data;
const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const button = (name: string) => $$('.content button').find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;
const click = (element: Element | null | undefined) =>
  act(async () => {
    element!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });

const views = { ...SECTION_VIEWS };

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  Object.assign(SECTION_VIEWS, views);
  vi.restoreAllMocks();
});

describe('Contact Support', () => {
  let opened: string[];
  let answer: string | null;
  beforeEach(() => {
    opened = [];
    answer = null;
    SECTION_VIEWS.support = () => (
      <SupportPage
        open={async (url) => {
          opened.push(url);
          return answer;
        }}
      />
    );
  });

  const fill = async (subject: string, message: string, impact = '') => {
    await typeInto(document, '#support-subject', subject);
    await typeInto(document, '#support-message', message);
    await typeInto(document, '#support-impact', impact);
  };

  it('sends only with a subject and a message; the mail application gets them, then the page says the mail is ready', async () => {
    await mount('/support');
    const send = () => button('Send to support →')!;
    expect($<HTMLTextAreaElement>('#support-message')!.placeholder).toBe('What happened, and what did you expect? Steps to reproduce help a lot.');
    await click($('.support-kind[data-kind="feature"]'));
    expect($<HTMLTextAreaElement>('#support-message')!.placeholder).toBe('Describe the feature and the problem it would solve for you.');
    await fill('   ', 'Something');
    expect(send().disabled).toBe(true);
    await fill('Dark theme', 'Please & thank you\n— Ada 🚀', 'stacking toward 0.1 BTC');
    expect(send().disabled).toBe(false);
    await click(send());

    await waitFor(() => $('.support-sent') !== null);
    expect(opened).toHaveLength(1);
    const url = new URL(opened[0]!);
    expect(`${url.protocol}${url.pathname}`).toBe(`mailto:${supportEmail}`);
    expect(decodeURIComponent(opened[0]!.split('subject=')[1]!.split('&')[0]!)).toBe('Dark theme');
    expect(decodeURIComponent(opened[0]!.split('body=')[1]!)).toBe(
      mailBody({ kind: 'feature', subject: 'Dark theme', message: 'Please & thank you\n— Ada 🚀', impact: 'stacking toward 0.1 BTC' }).replace(/\n/g, '\r\n'),
    );
    expect($('.support-sent')!.textContent).toContain('ready in your mail app');
    expect($('.support-sent')!.textContent).toContain(supportEmail);

    await click(button('Send another'));
    expect($<HTMLInputElement>('#support-subject')!.value).toBe('');
    expect($('.support-kind.current')!.dataset.kind).toBe('bug');
  });

  it('when no mail application opens, the form keeps what was typed and shows the error and the address', async () => {
    answer = 'No application could open the link: Operation not supported';
    await mount('/support');
    await fill('Crash', 'On start');
    await click(button('Send to support →'));
    await waitFor(() => $('.notice-error') !== null);
    expect($('.support-sent')).toBeNull();
    expect($('.notice-error')!.textContent).toContain(supportEmail);
    expect($('.notice-error')!.textContent).toContain('Operation not supported');
    expect($<HTMLInputElement>('#support-subject')!.value).toBe('Crash');
    expect($<HTMLTextAreaElement>('#support-message')!.value).toBe('On start');
  });

  it('copies the address, opens the mail application on it, and the help pages on the website', async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await mount('/support');
    await click(button('Copy'));
    expect(writeText).toHaveBeenCalledWith(supportEmail);
    await waitFor(() => button('Copied') !== undefined);
    await click(button('Open in mail app'));
    await click(button('Browse Help & FAQ →'));
    expect(opened).toEqual([`mailto:${supportEmail}`, 'https://pellory.app/help']);
    expect($('.support-side-error')).toBeNull();

    answer = 'No application could open the link: Operation not supported';
    await click(button('Open in mail app'));
    await waitFor(() => $('.support-side-error') !== null);
    expect($('.support-side-error')!.textContent).toBe(`Couldn’t open your mail app — write to ${supportEmail}.`);
  });
});

describe('Account Details', () => {
  let restarts: number;
  beforeEach(() => {
    restarts = 0;
    SECTION_VIEWS.account = () => <AccountPage restart={() => void restarts++} />;
  });

  const save = () => button('Save changes')!;

  it('saves a new name and says so; an e-mail change is refused, with a name in the same save kept', async () => {
    await mount('/account', doc({ displayName: ' Ada ' }));
    expect($<HTMLInputElement>('#account-name')!.value).toBe('Ada');
    expect(save().disabled).toBe(true);
    await typeInto(document, '#account-name', '  Grace  ');
    await click(save());
    // "Name updated." once the name is in the store.
    await waitFor(() => $('.account-message.done') !== null);
    expect(stored().settings.displayName).toBe('Grace');
    expect($('.account-message.done')!.textContent).toBe('Name updated.');
    expect(save().disabled).toBe(true);
    expect($('.header')).not.toBeNull();

    await typeInto(document, '#account-email', 'ada@example.com');
    await click(save());
    expect($('.account-message.error')!.textContent).toBe('Email: Email is not used in the desktop app');

    await typeInto(document, '#account-name', 'Ada');
    await click(save());
    await waitFor(() => stored().settings.displayName === 'Ada' && $('.account-message.error') !== null);
    expect($('.account-message.error')!.textContent).toBe('Email: Email is not used in the desktop app');
  });

  it('a name that cannot be saved says why', async () => {
    await mount('/account', doc(), storageHolding(doc(), true));
    await typeInto(document, '#account-name', 'Grace');
    await click(save());
    expect($('.account-message.error')!.textContent).toBe('Name: quota exceeded');
  });

  it('erases everything only after DELETE is typed, the unfinished first run too, then starts over', async () => {
    await mount('/account', doc({ displayName: 'Ada' }));
    localStorage.setItem(RUN_KEY, JSON.stringify({ name: 'Ada' }));
    localStorage.setItem(RUN_TS_KEY, String(Date.now()));
    await click(button('Delete my account'));
    const erase = () => button('Permanently delete')!;
    await typeInto(document, '#account-confirm', 'delete');
    expect(erase().disabled).toBe(true);
    await click(button('Cancel'));
    expect(button('Permanently delete')).toBeUndefined();
    await click(button('Delete my account'));
    expect($<HTMLInputElement>('#account-confirm')!.value).toBe('');
    await typeInto(document, '#account-confirm', '  DELETE ');
    expect(erase().disabled).toBe(false);
    await click(erase());
    await waitFor(() => restarts === 1);
    // Nothing is left stored: the next load is a first run from the start.
    expect(storage.getItem(LOCAL_STORAGE_KEY)).toBeNull();
    expect([localStorage.getItem(RUN_KEY), localStorage.getItem(RUN_TS_KEY)]).toEqual([null, null]);
  });
});

describe('Profile', () => {
  const downloads = recordDownloads();
  beforeEach(() => {
    localStorage.clear();
    downloads.start();
    // The test window has no canvas of its own: a minimal one that makes a PNG file.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      return new Proxy({ measureText: (t: string) => ({ width: t.length * 8 }) }, { get: (target, key) => (key in target ? target[key as 'measureText'] : () => undefined), set: () => true }) as never;
    });
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done: BlobCallback) => done(new Blob(['png'], { type: 'image/png' })));
  });
  afterEach(() => downloads.stop());

  it('the passport: name, member since, achievements, a theme that stays, and its picture', async () => {
    await mount('/profile', doc({ displayName: 'Ada' }, { mode: 'manual', balanceBtc: 0.42 }));
    expect($('.passport-name')!.textContent).toBe('Ada');
    expect($('.passport-avatar')!.textContent).toBe('A');
    expect($$('.passport-value').map((v) => v.textContent)).toEqual(['Jun 2025', '2 unlocked']);
    expect($('.profile-row-value')!.textContent).toBe('Jun 2025');
    expect($('.passport')!.className).toContain('passport-light');

    await click($('button[aria-label="Toggle passport theme"]'));
    expect($('.passport')!.className).toContain('passport-dark');
    expect(localStorage.getItem(PASSPORT_THEME_KEY)).toBe('dark');
    await click($('.nav-item[title="Goals"]'));
    await click($('.user-button'));
    expect($('.passport')!.className).toContain('passport-dark');

    await click(button('Download PNG'));
    await waitFor(() => downloads.downloads.length === 1);
    expect(downloads.downloads[0]!.name).toBe('pellory-passport.png');
  });

  it('the achievement tiles, the locked Whole-coiner progress, and the new-achievement card until dismissed', async () => {
    await mount('/profile', doc({ displayName: '' }, { mode: 'manual', balanceBtc: 0.42 }));
    const tiles = $$('.achievement-tile');
    expect(tiles.map((t) => t.dataset.key)).toEqual(['first_stack', 'self_custody', 'streak_3', 'whole_coiner']);
    const today = new Date();
    const short = `${today.toLocaleString('en-US', { month: 'short' })} ${today.getDate()}`;
    expect(tiles.map((t) => t.querySelector('.achievement-sub')!.textContent)).toEqual([
      `Unlocked ${short}`,
      `Unlocked ${short}`,
      'Accumulated 3 months running',
      'Held one whole Bitcoin',
    ]);
    expect(tiles[3]!.querySelector('.achievement-icon')!.textContent).toBe('🔒');
    expect(tiles[3]!.querySelector('.achievement-pct')!.textContent).toBe('42%');

    expect($('.achievement-new-title')!.textContent).toBe('First stack');
    expect($('.achievement-new-foot')!.textContent).toBe(' on Pellory · pellory.app');
    await click(button('Share'));
    await waitFor(() => downloads.downloads.length === 1);
    expect(downloads.downloads[0]!.name).toBe('pellory-achievement.png');
    await click(button('Dismiss'));
    expect($('.achievement-new')).toBeNull();
    expect(JSON.parse(localStorage.getItem(ACHIEVEMENTS_STORAGE_KEY)!).seen).toEqual(['first_stack', 'self_custody']);
  });

  it('Share with Friends copies the text where there is no share sheet', async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    Object.defineProperty(navigator, 'share', { value: undefined, configurable: true });
    await mount('/profile');
    await click(button('Share with Friends'));
    await waitFor(() => button('Copied ✓') !== undefined);
    expect(String(writeText.mock.calls[0]![0])).toMatch(/^Check out Pellory, .* grow in sats\. pellory\.app$/);
  });
});
