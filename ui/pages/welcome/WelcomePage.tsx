// The welcome page (/welcome): what Pellory is, the way into the first-run flow, and a restore
// for someone who already has a backup.

import type { JSX } from 'preact';

import { FIRST_RUN_PAGES, type FirstRunPageProps } from '../../context/registries';
import { Button } from '../../kit/Button';
import { BrandMark } from '../../kit/icons';
import { clearRun, runStorage } from '../onboarding/answers';
import { RestorePanel } from './RestorePanel';
import './welcome.css';

export const WELCOME_POINTS = [
  {
    title: 'Your financial life, in Bitcoin',
    text: 'Net worth, spending, and goals — measured the way you already think: in sats.',
  },
  {
    title: 'Private by design',
    text: 'Everything lives encrypted on this computer. No account. No cloud. Pellory cannot read your data.',
  },
  {
    title: 'Your keys stay yours',
    text: 'Watch-only via xpub — balances are read on-device and nothing can ever move funds.',
  },
];

// After a restore the backup's document is the user's: an unfinished first run is forgotten.
export function enterRestored(navigate: (path: string) => void): void {
  clearRun(runStorage());
  navigate('/overview');
}

export function WelcomePage({ provider, navigate }: FirstRunPageProps): JSX.Element {
  return (
    <main class="first-run welcome">
      <div class="welcome-column">
        <BrandMark size={64} />
        <h1 class="welcome-title">Pellory</h1>
        <p class="welcome-tagline">
          Your Financial Life, <span class="accent">in Bitcoin.</span>
        </p>
        <ul class="welcome-points">
          {WELCOME_POINTS.map((point, n) => (
            <li key={point.title} class="welcome-point">
              <span class="welcome-point-mark" aria-hidden="true">
                {n + 1}
              </span>
              <span>
                <span class="welcome-point-title">{point.title}</span>
                <span class="welcome-point-text">{point.text}</span>
              </span>
            </li>
          ))}
        </ul>
        <Button variant="primary" size="lg" block class="welcome-start" onClick={() => navigate('/onboarding')}>
          Get started
        </Button>
        <RestorePanel provider={provider} onRestored={() => enterRestored(navigate)} />
      </div>
    </main>
  );
}

FIRST_RUN_PAGES.welcome = WelcomePage;
