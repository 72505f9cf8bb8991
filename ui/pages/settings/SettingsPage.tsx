// The Settings page: the display settings and the block explorer, and the hub from which the
// wallet, bank sync, statements, goals, the workbook, imports, exports, backups, updates,
// diagnostics, help and the erase-everything action are reached.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { BackupDialog, type BackupMode } from './BackupDialog';
import { NetworkGroup } from './NetworkGroup';
import { Group, Row } from './rows';
import { appVersion, confirmDialog, isDesktopHost, openUrl } from '../../data/host';
import { serviceBase } from '../../data/services';
import type { Denomination, DisplayUnit } from '../../data/document';
import { usePage } from '../../context/page';
import { SECTION_VIEWS } from '../../context/registries';
import { Button } from '../../kit/Button';
import { TextInput } from '../../kit/Field';
import { Segmented } from '../../kit/Segmented';
import { Switch } from '../../kit/Switch';
import { CURRENCY_CODES } from '../../market/currencies';
import { fmtDenom, fmtFiat } from '../../market/format';
import { useLivePrice } from '../../market/hooks';
import { unitLabel } from '../../market/units';
import { setMempoolEndpoint } from '../../wallet/esplora';
import { forgetUnfinishedRun } from '../onboarding/answers';
import { ImportList } from '../../spending/statement/ImportList';
import { useUpdateRow } from '../updates/updates';
import {
  bankSyncSub,
  currencyOption,
  diagnosticText,
  ERASE_QUESTION,
  financesCount,
  linkedBankCount,
  readBankLinkAddress,
  readEndpoint,
  walletRow,
  type AddressRead,
} from './settings';
import './settings.css';

export const SAVED_SHOW_MS = 1500;
export const COPIED_SHOW_MS = 1600;

// The sample amounts beside the two unit switches.
const SAMPLE_BTC = '0.612 BTC';
const SAMPLE_USD = 60_123;
const SAMPLE_SPEND_USD = 1_710 + 830 + 300;

// Text shown for a while after something happened, then gone.
function useFlash(ms: number) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const flash = () => {
    setShown(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setShown(false), ms);
  };
  return [shown, flash] as const;
}

interface AddressFieldProps {
  // The class its parts are named by: `name`-form, -input, -save and -error.
  name: string;
  label: string;
  stored: string | null;
  placeholder: string;
  read: (text: string) => AddressRead;
  // Stores the read address (null for the default); throws when it cannot. Settles once the
  // change is stored, or its save refused.
  save: (value: string | null) => Promise<void>;
}

// A service address the user may set: a text field with its Save button, "Saved" for a moment
// after a save, and why a text is not taken.
function AddressField({ name, label, stored, placeholder, read, save }: AddressFieldProps): JSX.Element {
  const [text, setText] = useState(stored ?? '');
  const [error, setError] = useState<string | null>(null);
  const [saved, flashSaved] = useFlash(SAVED_SHOW_MS);
  const submit = (event?: Event) => {
    event?.preventDefault();
    const address = read(text);
    if (!address.ok) return setError(address.error);
    setError(null);
    let stored: Promise<void>;
    try {
      stored = save(address.value);
    } catch (failure) {
      console.error('[settings] address save failed:', failure);
      return;
    }
    setText(address.value ?? '');
    // "Saved" once it is in the store; a refusal is told by the frame's banner.
    stored.then(flashSaved, () => undefined);
  };
  return (
    <>
      <form class={`set-address-form ${name}-form`} onSubmit={submit}>
        <TextInput
          class={`set-address-input ${name}-input`}
          value={text}
          onValue={(next) => {
            setText(next);
            setError(null);
          }}
          placeholder={placeholder}
          aria-label={label}
          spellcheck={false}
          invalid={error !== null}
        />
        <Button type="submit" variant={saved ? 'accent' : 'secondary'} class={`${name}-save`}>
          {saved ? 'Saved' : 'Save'}
        </Button>
      </form>
      {error && (
        <p class={`field-error set-address-error ${name}-error`} role="alert">
          {error}
        </p>
      )}
    </>
  );
}

function openOutside(url: string) {
  if (isDesktopHost()) void openUrl(url).catch((error: unknown) => console.error('[settings] open link failed:', error));
  else window.open(url, '_blank', 'noopener');
}

export async function askToErase(): Promise<boolean> {
  if (isDesktopHost()) return confirmDialog({ ...ERASE_QUESTION, kind: 'warning' });
  return window.confirm(`${ERASE_QUESTION.title}\n\n${ERASE_QUESTION.message}`);
}

const NOTIFICATION_TOGGLES = [
  { key: 'weekly', title: 'Weekly Summary', sub: 'Your Bitcoin summary every Sunday', on: true },
  { key: 'wasteful', title: 'Wasteful Spending Alert', sub: 'When Wasteful spending exceeds a monthly limit', on: true },
  { key: 'milestone', title: 'Goal Milestone Reached', sub: 'At 25%, 50%, 75%, and 100% of a goal', on: false },
  { key: 'balance', title: 'Bitcoin Balance Change', sub: 'When your wallet balance changes significantly', on: false },
];

export interface SettingsPageProps {
  // Where the pages go after an erase; a full load of the first-run pages unless a test says otherwise.
  leave?: (path: string) => void;
}

const leavePages = (path: string) => window.location.replace(path);

export function SettingsPage({ leave = leavePages }: SettingsPageProps): JSX.Element {
  const page = usePage();
  const { snapshot, provider } = page;
  const settings = snapshot.settings;
  useLivePrice();

  const [version, setVersion] = useState<string | null>(null);
  const [backup, setBackup] = useState<BackupMode | null>(null);
  const [copied, flashCopied] = useFlash(COPIED_SHOW_MS);
  const update = useUpdateRow();
  const [erasing, setErasing] = useState(false);
  const [toggles, setToggles] = useState<Record<string, boolean>>(() =>
    Object.fromEntries(NOTIFICATION_TOGGLES.map((t) => [t.key, t.on])),
  );

  useEffect(() => {
    if (!isDesktopHost()) return;
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);


  const copyDiagnostics = async () => {
    const text = diagnosticText({
      version,
      platform: navigator.platform,
      desktop: isDesktopHost(),
      storage: provider.kind,
      snapshot,
      now: new Date(),
    });
    try {
      await navigator.clipboard.writeText(text);
      flashCopied();
    } catch {
      // Silent: the user can try again.
    }
  };

  const erase = async () => {
    if (erasing) return;
    setErasing(true);
    try {
      if (!(await askToErase())) return setErasing(false);
      await provider.wipe();
      forgetUnfinishedRun();
    } catch (error) {
      console.error('[settings] erase failed:', error);
      return setErasing(false);
    }
    leave('/welcome');
  };

  const wallet = walletRow(snapshot.wallet);
  const banks = linkedBankCount(snapshot.plaidItems);
  const website = serviceBase('website');
  const unitOptions = [
    { value: 'btc' as DisplayUnit, label: 'Bitcoin first' },
    { value: 'usd' as DisplayUnit, label: `${page.currency} first` },
  ];
  const denomOptions = [
    { value: 'sats' as Denomination, label: 'sats' },
    { value: 'btc' as Denomination, label: 'BTC' },
  ];

  return (
    <div class="settings">
      <Group title="CREDENTIALS">
        <Row title="Account Details" sub="Your name and email" onOpen={() => page.go('account')} />
      </Group>

      <Group title="BITCOIN">
        <Row title={wallet.title} sub={wallet.sub} value={wallet.value} onOpen={() => page.openModal('wallet')} class="set-wallet" />
        <Row title="Default Display" sub="Which unit leads throughout the app" id="set-unit" class="set-unit">
          <Segmented label="Default Display" options={unitOptions} value={page.unit} onChange={page.setUnit} />
          <span class="set-sample num">{page.unit === 'btc' ? SAMPLE_BTC : fmtFiat(SAMPLE_USD)}</span>
        </Row>
        <Row title="Sats or BTC" sub="Applies to all Bitcoin amounts" class="set-denom">
          <Segmented label="Sats or BTC" options={denomOptions} value={page.denom} onChange={page.setDenom} />
          <span class="set-sample num">
            {fmtDenom(SAMPLE_SPEND_USD, page.denom)} {unitLabel(page.denom)}
          </span>
        </Row>
        <Row title="Blur Net Worth on Start" sub="Hide your net worth each load until you tap to reveal" id="set-blur" class="set-blur">
          <Switch on={page.blurNetWorth} onChange={page.setBlurNetWorth} labelledBy="set-blur" />
        </Row>
        <Row title="Bitcoin Price Source" value="CoinGecko" />
        <Row
          title="Bitcoin Data Source"
          sub="Esplora/mempool API for wallet scans — use your own node for maximum privacy"
          class="set-endpoint set-address"
        >
          <AddressField
            name="set-endpoint"
            label="Bitcoin Data Source"
            stored={settings.btcEndpoint}
            placeholder={`${serviceBase('explorer')} (default)`}
            read={readEndpoint}
            save={(value) => {
              provider.settings.patch({ btcEndpoint: value });
              setMempoolEndpoint(value);
              return provider.whenSaved();
            }}
          />
        </Row>
      </Group>

      <Group title="SPENDING & GOALS">
        <Row title="Bank sync" sub={bankSyncSub(banks)} onOpen={() => page.openModal('plaid')} class="set-banks" />
        {/* The bank client reads the setting for every request, so the next one goes there. */}
        <Row
          title="Bank-Link Service"
          sub="Where bank sync connects — point Pellory at your own service if you run one"
          class="set-banklink set-address"
        >
          <AddressField
            name="set-banklink"
            label="Bank-Link Service"
            stored={settings.bankLinkEndpoint}
            placeholder={`${serviceBase('bankLink')} (default)`}
            read={readBankLinkAddress}
            save={(value) => {
              provider.settings.patch({ bankLinkEndpoint: value });
              return provider.whenSaved();
            }}
          />
        </Row>
        <Row title="Upload a statement" sub="Add spending from a bank CSV — converted to sats" onOpen={() => page.openModal('csv')} />
        <ImportList provider={page.provider} />
        <Row
          title="Goals"
          sub="Edit, add, or archive active goals"
          value={`${snapshot.goals.length} active`}
          onOpen={() => page.go('goals')}
          class="set-goals"
        />
        <Row
          title="Currency"
          sub="The money your spending, balances, and goals display in — amounts stay anchored to Bitcoin underneath"
          class="set-currency"
        >
          <select
            class="input set-currency-select"
            aria-label="Currency"
            value={page.currency}
            onChange={(event) => page.setCurrency(event.currentTarget.value)}
          >
            {CURRENCY_CODES.map((code) => (
              <option key={code} value={code}>
                {currencyOption(code)}
              </option>
            ))}
          </select>
        </Row>
      </Group>

      <Group title="DATA & SPREADSHEETS">
        <Row
          title="Finances"
          sub="Your live, sats-aware workbook"
          value={`${financesCount(snapshot)} accounts`}
          onOpen={() => page.go('finances')}
          class="set-finances"
        />
        <Row title="Import from spreadsheet" sub="Bring in Google Sheets, Excel, or CSV" onOpen={() => page.openModal('import')} />
        <Row title="Export your data" sub="Download every figure with USD, BTC & sats columns" onOpen={() => page.openModal('export-txns')} />
        <Row title="Back up Pellory" sub="Encrypted .pellory file — store it anywhere" onOpen={() => setBackup('backup')} class="set-backup" />
        <Row
          title="Restore from backup"
          sub="Replace this machine's data with a backup file"
          onOpen={() => setBackup('restore')}
          class="set-restore"
        />
      </Group>

      <Group title="NOTIFICATIONS">
        {NOTIFICATION_TOGGLES.map((toggle) => (
          <Row key={toggle.key} title={toggle.title} sub={toggle.sub} id={`set-notif-${toggle.key}`}>
            <Switch
              on={toggles[toggle.key] ?? toggle.on}
              onChange={(on) => setToggles((all) => ({ ...all, [toggle.key]: on }))}
              labelledBy={`set-notif-${toggle.key}`}
            />
          </Row>
        ))}
      </Group>

      <NetworkGroup />

      <Group title="ABOUT & SUPPORT">
        <Row title="Check for Updates" sub={update.text} onOpen={() => void update.run()} class="set-update" />
        <Row
          title="Copy Diagnostic Info"
          sub={copied ? 'Copied — paste it into your support message' : 'Version + counts only, never your financial data'}
          onOpen={() => void copyDiagnostics()}
          class="set-diagnostics"
        />
        <Row title="Help & FAQ" onOpen={() => openOutside(`${website}/help`)} class="set-help" />
        <Row title="Privacy Policy" onOpen={() => openOutside(`${website}/privacy`)} class="set-privacy" />
        <Row title="Terms of Service" onOpen={() => openOutside(`${website}/terms`)} class="set-terms" />
        <Row title="Contact Support" onOpen={() => page.go('support')} />
      </Group>

      <Group title="SESSION">
        <Row
          title={erasing ? 'Erasing…' : 'Erase & Start Over'}
          sub="Delete all Pellory data on this computer and go back to onboarding"
          onOpen={() => void erase()}
          danger
          disabled={erasing}
          class="set-erase"
        />
      </Group>

      <p class="set-footer">
        Pellory{version ? ` v${version}` : ''} · Your data never leaves this computer
      </p>

      {backup && <BackupDialog mode={backup} provider={provider} onClose={() => setBackup(null)} />}
    </div>
  );
}

SECTION_VIEWS.settings = () => <SettingsPage />;
