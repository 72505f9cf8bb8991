// The application's root: follows the address, waits for the data, and chooses between the
// first-run pages and the frame.

import { useEffect, useState } from 'preact/hooks';

import type { CacheHandle } from '../data/cache';
import type { StoreProvider } from '../data/provider';
import { Frame } from './Frame';
import { FIRST_RUN_PAGES } from '../context/registries';
import { LoadError } from './LoadError';
import { SaveFailure } from './SaveFailure';
import { routeOf } from '../context/sections';
import { useData } from './useData';

export interface AppProps {
  data: CacheHandle & { provider: StoreProvider };
  now?: () => Date;
}

export const DATA_SHOWN_MARK = 'pellory:data-shown';

function currentPath(): string {
  return window.location.pathname;
}

export function App({ data, now = () => new Date() }: AppProps) {
  const [path, setPath] = useState(currentPath);
  const { load, data: snapshot } = useData(data);

  useEffect(() => {
    const onPop = () => setPath(currentPath());
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);

  const navigate = (to: string, replace = false) => {
    if (to === currentPath() && !replace) return;
    if (replace) window.history.replaceState(null, '', to);
    else window.history.pushState(null, '', to);
    setPath(to);
  };

  // Marks the first paint that shows the loaded data, for the benchmarks (Performance API).
  useEffect(() => {
    if (load.status !== 'ready') return;
    requestAnimationFrame(() => setTimeout(() => performance.mark(DATA_SHOWN_MARK), 0));
  }, [load.status]);

  const route = routeOf(path);
  const onboarded = snapshot.settings.onboardingCompleted;

  useEffect(() => {
    if (route.page === 'not-found') navigate('/', true);
    else if (route.page === 'root' && load.status === 'ready') navigate(onboarded ? '/overview' : '/welcome', true);
  }, [route.page, load.status, onboarded]);

  if (load.status === 'failed') return <LoadError error={load.error} provider={data.provider} />;
  if (load.status === 'loading') return null;
  if (route.page === 'welcome' || route.page === 'onboarding') {
    const Page = FIRST_RUN_PAGES[route.page];
    return Page ? (
      <>
        <SaveFailure provider={data.provider} floating />
        <Page provider={data.provider} snapshot={snapshot} navigate={(to) => navigate(to)} />
      </>
    ) : null;
  }
  if (route.page !== 'frame') return null;

  return (
    <Frame
      section={route.section}
      data={snapshot}
      loading={false}
      provider={data.provider}
      navigate={(to) => navigate(to)}
      now={now}
    />
  );
}
