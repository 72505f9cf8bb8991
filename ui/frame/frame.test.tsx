// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { shapes, pricesAt } from '../../e2e/fakes/market-shapes';
import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { memoryStorage } from '../data/testing';
import { setFetchTransport } from '../data/http';
import { standIn } from '../market/testing';
import { createDataCache } from '../data/cache';
import { emptyData, toExport } from '../data/document';
import { App } from './App';
// The panel fills the frame's overlay slot when it loads.
import '../pages/notifications/NotificationsPanel';

function stored(settings: Partial<ReturnType<typeof emptyData>['settings']>) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, settings);
  return { [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) };
}

let root: HTMLElement;

async function mount(path: string, storage: Storage, now = () => new Date(2026, 11, 15, 9, 30)) {
  window.history.replaceState(null, '', path);
  const provider = createLocalStorageProvider({ storage });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} now={now} />, root);
  });
  await act(async () => {
    await data.ready().catch(() => undefined); // a failed load is shown, not thrown
  });
  return data;
}

const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
});

describe('choosing the page', () => {
  it.each([
    ['/', false, '/welcome'],
    ['/', true, '/overview'],
    ['/no-such-section', true, '/overview'],
    ['/no-such-section/deeper', false, '/welcome'],
    ['/goals', true, '/goals'],
    ['/settings/extra', true, '/settings/extra'],
  ])('%s with onboarding completed %s ends at %s', async (path, onboardingCompleted, end) => {
    await mount(path, memoryStorage(stored({ onboardingCompleted })));
    expect(window.location.pathname).toBe(end);
  });

  it('shows the section for its path with its title and subtitle, and follows history', async () => {
    await mount('/goals', memoryStorage(stored({ onboardingCompleted: true })));
    expect(text('.header-title')).toBe('Goals');
    expect(text('.header-subtitle')).toBe('Am I getting closer to them?');
    await act(async () => {
      (root.querySelector('.nav-item[title="Finances"]') as HTMLButtonElement).click();
    });
    expect(window.location.pathname).toBe('/finances');
    expect(text('.header-subtitle')).toBe('Your net worth — live, in sats and BTC');
    await act(async () => {
      window.history.back();
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(text('.header-title')).toBe('Goals');
  });
});

describe('the overview greeting', () => {
  it.each([
    [new Date(2026, 2, 3, 11, 59), 'Ada', 'Good morning, Ada'],
    [new Date(2026, 2, 3, 12, 0), 'Ada', 'Good afternoon, Ada'],
    [new Date(2026, 2, 3, 17, 59), '  Ada  ', 'Good afternoon, Ada'],
    [new Date(2026, 2, 3, 18, 0), '', 'Good evening'],
  ])('at %s with name "%s" reads "%s"', async (now, displayName, title) => {
    await mount('/overview', memoryStorage(stored({ onboardingCompleted: true, displayName })), () => now);
    expect(text('.header-title')).toBe(title);
    expect(text('.header-subtitle')).toBe('Tuesday, March 3');
  });
});

describe('frame behaviour', () => {
  it('go closes the notifications panel and scrolls the main column to the top', async () => {
    await mount('/overview', memoryStorage(stored({ onboardingCompleted: true })));
    await act(async () => {
      (root.querySelector('button[aria-label="Notifications"]') as HTMLButtonElement).click();
    });
    expect(document.querySelector('.notif-panel')).not.toBeNull();
    const main = root.querySelector('.main') as HTMLElement;
    main.scrollTop = 500;
    await act(async () => {
      (root.querySelector('.nav-item[title="Spending"]') as HTMLButtonElement).click();
    });
    expect(document.querySelector('.notif-panel')).toBeNull();
    expect(main.scrollTop).toBe(0);
    expect(window.location.pathname).toBe('/spending');
  });

  it('account menu: shows the user, goes where chosen, closes on Escape and outside press', async () => {
    await mount('/overview', memoryStorage(stored({ onboardingCompleted: true, displayName: ' grace ' })));
    const open = () => act(async () => (root.querySelector('button[aria-label="Account"]') as HTMLButtonElement).click());
    await open();
    expect(text('.account-menu .user-name')).toBe('grace');
    expect(text('.account-menu .avatar')).toBe('G');
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(root.querySelector('.account-menu')).toBeNull();
    await open();
    await act(async () => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(root.querySelector('.account-menu')).toBeNull();
    await open();
    await act(async () => {
      (root.querySelector('.menu-link') as HTMLButtonElement).click();
    });
    expect(window.location.pathname).toBe('/profile');
    expect(root.querySelector('.account-menu')).toBeNull();
  });

  it('profile tab is marked active on settings too', async () => {
    await mount('/settings', memoryStorage(stored({ onboardingCompleted: true })));
    const active = [...root.querySelectorAll('.tab.active')].map((t) => t.textContent);
    expect(active).toEqual(['Profile']);
  });
});

describe('the live price', () => {
  it('shows placeholders until the first quote, then the price and change in the display currency', async () => {
    const net = standIn();
    let answer: (value?: unknown) => void = () => undefined;
    const gate = new Promise((resolve) => (answer = resolve));
    net.routes.set('https://api.coingecko.com/api/v3/simple/price', shapes.simplePrice(pricesAt(97_000), -1.234));
    setFetchTransport(async (url, options) => {
      await gate;
      return net(url, options);
    });
    try {
      await mount('/overview', memoryStorage(stored({ onboardingCompleted: true, preferredCurrency: 'EUR' })));
      expect(root.querySelector('.live-price .placeholder')).not.toBeNull();
      expect(root.querySelector('.price-pill .placeholder')).not.toBeNull();
      await act(async () => {
        answer();
        await new Promise((r) => setTimeout(r, 10));
      });
      expect(text('.live-price-value')).toBe('€87,300');
      expect(text('.live-price-change')).toBe('▼ 1.23%');
      expect(text('.price-pill')).toBe('1 BTC = €87,300');
    } finally {
      setFetchTransport(async () => new Response('{}', { status: 503 }));
    }
  });
});

describe('display preferences', () => {
  it('setters change at once and write the settings', async () => {
    let page: import('../context/page').PageContext | undefined;
    const { SECTION_VIEWS } = await import('../context/registries');
    const { usePage } = await import('../context/page');
    SECTION_VIEWS.settings = () => {
      page = usePage();
      return null;
    };
    try {
      const storage = memoryStorage(stored({ onboardingCompleted: true }));
      const data = await mount('/settings', storage);
      expect(page!.unit).toBe('btc');
      await act(async () => page!.setUnit('usd'));
      await act(async () => page!.setCurrency('EUR'));
      await act(async () => page!.setBlurNetWorth(true));
      expect(page!.unit).toBe('usd');
      expect(data.provider.settings.get()).toMatchObject({ defaultUnit: 'usd', preferredCurrency: 'EUR', blurNetWorthOnStart: true });
    } finally {
      delete SECTION_VIEWS.settings;
    }
  });

  it('a failed write puts the value back', async () => {
    let page: import('../context/page').PageContext | undefined;
    const { SECTION_VIEWS } = await import('../context/registries');
    const { usePage } = await import('../context/page');
    SECTION_VIEWS.settings = () => {
      page = usePage();
      return null;
    };
    try {
      await mount('/settings', memoryStorage(stored({ onboardingCompleted: true, denomination: 'sats' }), true));
      await act(async () => page!.setDenom('btc'));
      expect(page!.denom).toBe('sats');
    } finally {
      delete SECTION_VIEWS.settings;
    }
  });
});

describe('a store that cannot be opened', () => {
  it('shows the error and what it means instead of the frame', async () => {
    const storage = memoryStorage({ [LOCAL_STORAGE_KEY]: '{"format":"pellory-store","version":7,"data":{}}' });
    await mount('/overview', storage);
    expect(text('.load-error-text')).toBe('Store written by a newer Pellory (v7); update the app');
    expect(root.querySelector('.frame')).toBeNull();
  });
});
