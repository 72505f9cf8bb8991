// The frame around every section: sidebar (a rail on narrow windows), header, content, the
// bottom tab bar (on the narrowest windows), the dialog registry and the three overlays.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import type { Snapshot } from '../data/cache';
import type { Denomination, DisplayUnit } from '../data/document';
import { onOpenLinks } from '../data/host';
import type { StoreProvider } from '../data/provider';
import { useLivePrice } from '../market/hooks';
import { buildAccountsData } from '../networth/netWorth';
import { buildRecurData, type RecurringRow } from '../spending/recurring';
import { buildGoalsData } from '../networth/goalView';
import { buildDashboardSummary } from '../pages/overview/summary';
import { useNotifications } from '../pages/notifications/useNotifications';
import { BackupReminder } from '../pages/settings/BackupReminder';
import { checkForUpdatesOnLaunch } from '../pages/updates/updates';
import { isDesktopHost } from '../data/host';
import { buildTxData, prepareTxData, type TransactionRow } from '../spending/txData';
import { Toast } from '../kit/Toast';
import { buildPlaidView } from '../spending/bankLinks';
import { getActiveCurrency, setActiveCurrency } from '../market/units';
import { PageCtx, type DialogId, type PageContext } from '../context/page';
import { DIALOGS, OVERLAYS, SECTION_VIEWS } from '../context/registries';
import { DownloadNotice } from './DownloadNotice';
import { SaveFailure } from './SaveFailure';
import { greeting, todayLine } from './greeting';
import { Header } from './Header';
import { saveSettingsPatch, type PreferencePatch } from './preferences';
import { useRecurringRun } from './recurringRun';
import { SECTIONS, type SectionId } from '../context/sections';
import { Sidebar } from './Sidebar';
import { TabBar } from './TabBar';
import { useBankSync } from './useBankSync';
import { useSettledList } from './settled';

export interface FrameProps {
  section: SectionId;
  data: Snapshot;
  loading: boolean;
  provider: StoreProvider;
  navigate(path: string): void;
  now(): Date;
}

// A value shown at once and written to the settings; put back when the write fails. `apply`
// puts the value into effect beyond the frame (and back again on failure).
function usePreference<T>(
  initial: T,
  provider: StoreProvider,
  toPatch: (value: T) => PreferencePatch,
  apply: (value: T) => void = () => undefined,
) {
  const [value, setValue] = useState(initial);
  const set = (next: T) => {
    const previous = value;
    setValue(next);
    apply(next);
    if (saveSettingsPatch(provider, toPatch(next)) !== null) {
      setValue(previous);
      apply(previous);
    }
  };
  return [value, set] as const;
}

export function Frame({ section, data, loading, provider, navigate, now }: FrameProps) {
  const settings = data.settings;
  const [modal, setModal] = useState<DialogId | null>(null);
  const [txn, setTxn] = useState<TransactionRow | null>(null);
  const [refetches, setRefetches] = useState(0);
  const [recurring, setRecurring] = useState<{ charge: RecurringRow | null } | null>(null);
  const [notifsOpen, setNotifsOpen] = useState(false);
  const [scrolled, setScrolled] = useState(false);
  const main = useRef<HTMLDivElement>(null);

  const [unit, setUnit] = usePreference<DisplayUnit>(settings.defaultUnit, provider, (unit) => ({ unit }));
  const [denom, setDenom] = usePreference<Denomination>(settings.denomination, provider, (denomination) => ({ denomination }));
  const [currency, setCurrency] = usePreference<string>(
    settings.preferredCurrency,
    provider,
    (currency) => ({ currency }),
    setActiveCurrency,
  );
  // Once per page load, the stored currency becomes the one every amount is shown in.
  if (getActiveCurrency() !== currency) setActiveCurrency(currency);
  const price = useLivePrice();
  const [blurNetWorth, setBlurNetWorth] = usePreference<boolean>(settings.blurNetWorthOnStart, provider, (blur) => ({ blur }));

  const go = (id: SectionId) => {
    navigate(`/${id}`);
    setNotifsOpen(false);
    window.scrollTo(0, 0);
    if (main.current) main.current.scrollTop = 0;
  };

  // Once the frame shows for a user past the first-run pages, look for an update a little later.
  useEffect(() => {
    if (settings.onboardingCompleted && isDesktopHost()) checkForUpdatesOnLaunch();
  }, []);

  useEffect(() => {
    const column = main.current;
    if (!column) return;
    const onScroll = () => setScrolled(column.scrollTop > 4);
    column.addEventListener('scroll', onScroll, { passive: true });
    return () => column.removeEventListener('scroll', onScroll);
  }, []);

  const transactions = useSettledList(data.transactions, !loading, (list, wanted) => prepareTxData(list, now(), wanted));
  const txData = useMemo(
    () => buildTxData(transactions, now(), loading, () => setRefetches((n) => n + 1)),
    [transactions, loading, refetches],
  );
  const recurData = useMemo(
    () => buildRecurData(data.recurring, loading, () => setRefetches((n) => n + 1)),
    [data.recurring, loading, refetches],
  );
  const recurringRun = useRecurringRun(provider, !loading, data.recurring.length);
  const accountsData = useMemo(
    () => buildAccountsData(data, loading, () => setRefetches((n) => n + 1)),
    [data.accounts, loading, refetches],
  );
  const plaid = useMemo(() => buildPlaidView(data, loading), [data.plaidItems, data.settings.txnMode, loading]);
  useBankSync(provider, plaid.items.length, loading, { subscribeLinks: onOpenLinks });

  const goalsData = useMemo(
    () => buildGoalsData(data.goals, price.usd, loading, () => setRefetches((n) => n + 1)),
    [data.goals, price.usd, loading, refetches],
  );
  // The spending month follows the UTC calendar month.
  const month = now().toISOString().slice(0, 7);
  const summary = useMemo(
    () =>
      buildDashboardSummary({
        loading,
        settings,
        meta: data.meta,
        wallet: data.wallet,
        txData,
        accountsData,
        primaryGoal: goalsData.primary,
        price: price.usd,
        now: now(),
        refetch: () => setRefetches((n) => n + 1),
      }),
    [settings, data.meta, data.wallet, txData, accountsData, goalsData, price.usd, loading, month, refetches],
  );

  const notifs = useNotifications(provider, data.notifications, !loading, { now, go });

  const userName = settings.displayName.trim();
  const page: PageContext = {
    provider,
    snapshot: data,
    route: section,
    go,
    modal,
    openModal: setModal,
    closeModal: () => setModal(null),
    openTxn: setTxn,
    closeTxn: () => setTxn(null),
    openRecurring: (charge) => setRecurring({ charge }),
    openNotifs: () => setNotifsOpen(true),
    ...notifs,
    recurData,
    txData,
    accountsData,
    goalsData,
    data: summary,
    plaid,
    userLoading: loading,
    userName,
    userInitial: userName.slice(0, 1).toUpperCase(),
    unit,
    setUnit,
    denom,
    setDenom,
    currency,
    setCurrency,
    blurNetWorth,
    setBlurNetWorth,
  };

  const today = now();
  const { title, subtitle } = useMemo(
    () =>
      section === 'overview'
        ? { title: greeting(today, userName), subtitle: todayLine(today) }
        : SECTIONS[section],
    [section, today.getHours(), today.toDateString(), userName],
  );

  // Under WebDriver (and only there) the end-to-end tests open dialogs directly.
  if (navigator.webdriver) Object.assign(window, { __pelloryOpenModal: setModal });
  const View = SECTION_VIEWS[section];
  const Dialog = modal ? DIALOGS[modal] : undefined;
  const Notifications = OVERLAYS.notifications;
  const TxnDetail = OVERLAYS.transaction;
  const RecurringEditor = OVERLAYS.recurring;
  const unread = notifs.unread;

  return (
    <PageCtx.Provider value={page}>
      <div class="frame">
        <button type="button" class="skip-link" onClick={() => document.getElementById('page-main')?.focus()}>
          Skip to content
        </button>
        <Sidebar page={page} unread={unread} price={price} />
        <div class="main" ref={main}>
          <Header page={page} title={title} subtitle={subtitle} scrolled={scrolled} unread={unread} price={price} />
          {/* The page's main landmark holds the notices shown above every section and the section. */}
          <main class="page-main" id="page-main" tabIndex={-1}>
            <SaveFailure provider={provider} />
            <BackupReminder page={page} now={now} />
            <section class="content" key={section} data-section={section}>
              {View && <View />}
            </section>
          </main>
        </div>
        <TabBar page={page} />
      </div>
      {Dialog && <Dialog onClose={page.closeModal} />}
      <DownloadNotice />
      {txn && TxnDetail && <TxnDetail txn={txn} onClose={page.closeTxn} />}
      {recurring && RecurringEditor && (
        <RecurringEditor charge={recurring.charge} onClose={() => setRecurring(null)} onSaved={recurringRun.run} />
      )}
      {recurringRun.notice && (
        <Toast
          text={recurringRun.notice}
          class="recurring-notice"
          action={{
            label: 'View',
            onClick: () => {
              recurringRun.hideNotice();
              go('spending');
            },
          }}
          onDismiss={recurringRun.hideNotice}
        />
      )}
      {notifsOpen && Notifications && <Notifications onClose={() => setNotifsOpen(false)} />}
    </PageCtx.Provider>
  );
}
