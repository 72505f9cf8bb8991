// The bank sync dialog (the frame's modal "plaid"): the linked banks with their state, each
// with a two-step disconnect, and the button that links another through the browser.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { DIALOGS, type DialogProps } from '../context/registries';
import { Button } from '../kit/Button';
import { Modal, ModalHead } from '../kit/Modal';
import { MAX_BANK_LINKS, type BankLink } from './bankLinks';
import { BANK_TEXT, bankClientFor } from './bankService';
import './bankSyncDialog.css';

export const TEXT = {
  title: 'Bank sync',
  subtitleLinked:
    'Auto-sync is on. Transactions flow in from your bank/institution — manual entry is paused. Your Bitcoin balance is untouched. Everything stays on this device.',
  subtitleEmpty:
    'Connect your bank/institution and Pellory pulls transactions in automatically — read-only, via Plaid. Your data is stored locally on this device.',
  unnamed: 'Connected institution',
  relogin: 'Needs re-login',
  synced: 'Synced',
  connected: 'Connected',
  waiting: 'Finish linking in your browser — this window updates automatically when you’re done.',
  connectFirst: 'Connect a bank/institution',
  connectAnother: 'Connect another bank/institution',
  opening: 'Opening…',
  footer: 'Pellory never sees your bank/institution login. Read-only via Plaid, stored locally.',
};

type Phase = 'idle' | 'opening' | 'waiting';

// Month abbreviation and day of a time stamp, in US English (Mar 5).
function shortDay(iso: string): string | null {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return null;
  return at.toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
}

export function linkState(link: Pick<BankLink, 'status' | 'lastSyncedAt'>): { text: string; tone: 'btc' | 'pos' } {
  if (link.status === 'login_required') return { text: TEXT.relogin, tone: 'btc' };
  const day = link.lastSyncedAt ? shortDay(link.lastSyncedAt) : null;
  return { text: day ? `${TEXT.synced} · ${day}` : TEXT.connected, tone: 'pos' };
}

function BankGlyph(): JSX.Element {
  return (
    <svg width="18" height="18" viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M3 8.5 10 4l7 4.5M4.5 8.5v7M8 8.5v7M12 8.5v7M15.5 8.5v7M3 16h14" />
    </svg>
  );
}

function ShieldGlyph(): JSX.Element {
  return (
    <svg width="16" height="16" viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M10 2.5 4 5v4.5c0 3.6 2.5 6.6 6 8 3.5-1.4 6-4.4 6-8V5z" />
      <path d="m7.5 10 1.8 1.8 3.2-3.3" />
    </svg>
  );
}

interface LinkCardProps {
  link: BankLink;
  confirming: boolean;
  // A disconnect is under way (this card's, when it is confirming).
  busy: boolean;
  onDisconnect(): void;
  onConfirm(): void;
  onKeep(): void;
}

function LinkCard({ link, confirming, busy, onDisconnect, onConfirm, onKeep }: LinkCardProps): JSX.Element {
  const state = linkState(link);
  return (
    <li class="bank-link">
      <span class="icon-tile bank-link-glyph">
        <BankGlyph />
      </span>
      <span class="bank-link-text">
        <span class="bank-link-name">{link.institutionName || TEXT.unnamed}</span>
        <span class={`bank-link-state tone-${state.tone}`}>{state.text}</span>
      </span>
      {confirming ? (
        <span class="bank-link-actions">
          <Button variant="danger" size="sm" pill disabled={busy} onClick={onConfirm}>
            {busy ? '…' : 'Confirm'}
          </Button>
          <Button variant="secondary" size="sm" pill disabled={busy} onClick={onKeep}>
            Keep
          </Button>
        </span>
      ) : (
        <Button variant="secondary" size="sm" pill disabled={busy} onClick={onDisconnect}>
          Disconnect
        </Button>
      )}
    </li>
  );
}

export function BankSyncDialog({ onClose }: DialogProps): JSX.Element {
  const page = usePage();
  const client = bankClientFor(page.provider);
  const links = page.plaid.items;

  // Everything starts afresh on every opening: the frame mounts the dialog anew each time.
  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A link may finish after the dialog has gone; nothing is shown then.
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  // Pressing the button again while waiting starts a newer link, which ends the older wait:
  // only the newest attempt speaks.
  const attempt = useRef(0);
  const connect = async () => {
    const mine = ++attempt.current;
    const current = () => shown.current && attempt.current === mine;
    setError(null);
    setPhase('opening');
    const started = await client.startBankLink();
    if (!current()) return;
    if (!started.ok) {
      setError(started.error);
      setPhase('idle');
      return;
    }
    setPhase('waiting');
    const linked = await client.waitForBankLink();
    if (!current()) return;
    if (!linked.ok) setError(linked.error);
    setPhase('idle');
  };

  const disconnect = async (itemId: string) => {
    setBusy(true);
    setError(null);
    const result = await client.unlinkBank(itemId);
    if (!shown.current) return;
    setBusy(false);
    setConfirming(null);
    if (!result.ok) setError(result.error);
  };

  // A bank asking for a new sign-in says so on its card; the advice to connect again here is for
  // a service that no longer knows this installation (a restore on another machine).
  const needsRelink = client.serviceRefused() && links.some((link) => link.status === 'login_required');

  return (
    <Modal onClose={onClose} label={TEXT.title} width={460} class="bank-sync">
      <ModalHead title={TEXT.title} subtitle={links.length > 0 ? TEXT.subtitleLinked : TEXT.subtitleEmpty} onClose={onClose} />

      {links.length > 0 && (
        <ul class="bank-links">
          {links.map((link) => (
            <LinkCard
              key={link.itemId}
              link={link}
              confirming={confirming === link.itemId}
              busy={busy}
              onDisconnect={() => {
                setError(null);
                setConfirming(link.itemId);
              }}
              onConfirm={() => void disconnect(link.itemId)}
              onKeep={() => setConfirming(null)}
            />
          ))}
        </ul>
      )}

      {phase === 'waiting' && <p class="notice bank-waiting">{TEXT.waiting}</p>}
      {error !== null && (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      )}
      {needsRelink && error !== BANK_TEXT.relink && <p class="notice">{BANK_TEXT.relink}</p>}

      {links.length < MAX_BANK_LINKS ? (
        <Button variant="primary" size="lg" block disabled={phase === 'opening'} onClick={() => void connect()}>
          {phase === 'opening' ? TEXT.opening : links.length === 0 ? TEXT.connectFirst : TEXT.connectAnother}
        </Button>
      ) : (
        <p class="bank-limit">
          Up to {MAX_BANK_LINKS} banks/institutions per account.
        </p>
      )}

      <p class="bank-foot">
        <ShieldGlyph />
        <span>{TEXT.footer}</span>
      </p>
    </Modal>
  );
}

DIALOGS.plaid = BankSyncDialog;
