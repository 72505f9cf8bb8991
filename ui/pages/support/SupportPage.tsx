// Contact Support: the form that writes to the vendor through the user's mail application,
// how to reach the vendor directly, what to expect, and the way to the help pages.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import { serviceBase, supportEmail } from '../../data/services';
import { usePage } from '../../context/page';
import { SECTION_VIEWS } from '../../context/registries';
import { Button } from '../../kit/Button';
import { Card } from '../../kit/Card';
import { BitcoinSign } from '../../kit/icons';
import { Field, TextInput } from '../../kit/Field';
import { copyText } from '../clipboard';
import { notifySupportTicket } from '../notifications/outbound';
import { openLink, type OpenLink } from '../openLink';
import { canSend, IMPACT_QUESTION, messagePlaceholder, SUPPORT_KINDS, supportMailto, type SupportKind } from './support';
import './support.css';

export const COPIED_MS = 1600;

const KIND_GLYPHS: Record<SupportKind, string> = { bug: '🐞', feature: '💡', feedback: '💬', account: '👤' };

interface FormState {
  kind: SupportKind;
  subject: string;
  message: string;
  impact: string;
}

const EMPTY: FormState = { kind: 'bug', subject: '', message: '', impact: '' };

export function SupportPage({ open = openLink }: { open?: OpenLink }): JSX.Element {
  const page = usePage();
  const [form, setForm] = useState<FormState>(EMPTY);
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const [copied, setCopied] = useState(false);
  // A link beside the form that did not open: which one, and what to do instead.
  const [sideError, setSideError] = useState<{ where: 'mail' | 'help'; text: string } | null>(null);
  const set = (fields: Partial<FormState>) => setForm((f) => ({ ...f, ...fields }));

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const send = async () => {
    if (!canSend(form) || sending) return;
    setSending(true);
    setFailure(null);
    const error = await open(supportMailto(supportEmail, form));
    setSending(false);
    if (error !== null) {
      // The form keeps what was typed; the address is shown to write to by hand.
      setFailure(error);
      return;
    }
    void notifySupportTicket({ type: form.kind, subject: form.subject, message: form.message, goal: form.impact, email: page.data.email });
    setSent(true);
  };

  const another = () => {
    setForm(EMPTY);
    setSent(false);
    setFailure(null);
  };

  const helpPage = `${serviceBase('website')}/help`;
  const openSide = async (where: 'mail' | 'help') => {
    setSideError(null);
    const error = await open(where === 'mail' ? `mailto:${supportEmail}` : helpPage);
    if (error === null) return;
    setSideError({
      where,
      text: where === 'mail' ? `Couldn’t open your mail app — write to ${supportEmail}.` : `Couldn’t open your browser — the help pages are at ${helpPage}.`,
    });
  };

  const copyAddress = async () => {
    if (await copyText(supportEmail)) setCopied(true);
  };

  return (
    <div class="support-page">
      <section class="support-banner">
        <span class="support-mark" aria-hidden="true">
          <BitcoinSign />
        </span>
        <div class="support-banner-text">
          <div class="support-kicker">SUPPORT · PELLORY</div>
          <h2 class="support-banner-title">Stuck, curious, or have an idea? We'll help you stay on course.</h2>
          <p class="support-banner-sub">
            Every message reaches a real person who cares about your Bitcoin goals. Most replies land within a day.
          </p>
        </div>
        <span class="support-online">
          <span class="support-online-dot" />
          Support is online
        </span>
      </section>

      <div class="support-grid">
        {sent ? (
          <Card class="support-sent" role="status">
            <div class="support-sent-mark" aria-hidden="true">
              ✓
            </div>
            <h3 class="support-sent-title">Your message is ready in your mail app</h3>
            <p class="support-sent-text">
              Check it over and press Send there — it goes to <strong>{supportEmail}</strong>. Thanks for helping us make
              Pellory better. We'll reply{page.data.email ? <> to <strong>{page.data.email}</strong></> : null} — usually
              within a day. Keep stacking. <BitcoinSign />
            </p>
            <Button variant="secondary" pill onClick={another}>
              Send another
            </Button>
          </Card>
        ) : (
          <Card class="support-form">
            <div class="card-label">WHAT CAN WE HELP WITH?</div>
            <div class="support-kinds" role="radiogroup" aria-label="What can we help with?">
              {SUPPORT_KINDS.map((kind) => (
                <button
                  type="button"
                  key={kind.id}
                  role="radio"
                  aria-checked={form.kind === kind.id}
                  class={`support-kind${form.kind === kind.id ? ' current' : ''}`}
                  data-kind={kind.id}
                  onClick={() => set({ kind: kind.id })}
                >
                  <span class="support-kind-icon" aria-hidden="true">
                    {KIND_GLYPHS[kind.id]}
                  </span>
                  <span class="support-kind-label">{kind.label}</span>
                  <span class="support-kind-hint">{kind.hint}</span>
                </button>
              ))}
            </div>
            <Field label="Subject" for="support-subject">
              <TextInput
                id="support-subject"
                value={form.subject}
                placeholder="A one-line summary"
                onValue={(subject) => set({ subject })}
              />
            </Field>
            <Field label="Tell us more" for="support-message" hint="The more detail, the faster we can help">
              <textarea
                id="support-message"
                class="input support-textarea"
                rows={5}
                value={form.message}
                placeholder={messagePlaceholder(form.kind)}
                onInput={(event) => set({ message: event.currentTarget.value })}
              />
            </Field>
            <Field label={IMPACT_QUESTION} for="support-impact" hint="Optional">
              <TextInput
                id="support-impact"
                value={form.impact}
                placeholder="e.g. blocking my monthly DCA, or stacking toward 0.1 BTC"
                onValue={(impact) => set({ impact })}
              />
            </Field>
            {failure !== null && (
              <div class="notice notice-error" role="alert">
                <div>
                  Couldn’t open your mail app. Write to us at <strong>{supportEmail}</strong> — your message is still here
                  to copy.
                </div>
                <code class="notice-detail">{failure}</code>
              </div>
            )}
            <div class="support-submit">
              <span class="support-fine">We appreciate your feedback. We never share your data.</span>
              <Button variant="primary" pill disabled={!canSend(form) || sending} onClick={send}>
                Send to support →
              </Button>
            </div>
          </Card>
        )}

        <div class="support-side">
          <Card label="REACH US DIRECTLY">
            <div class="support-direct">
              <div class="support-direct-label">EMAIL</div>
              <div class="support-direct-row">
                <span class="support-address">{supportEmail}</span>
                <Button size="sm" pill onClick={copyAddress}>
                  {copied ? 'Copied' : 'Copy'}
                </Button>
              </div>
              <Button variant="link" size="sm" class="support-mail-link" onClick={() => void openSide('mail')}>
                Open in mail app
              </Button>
              {sideError?.where === 'mail' && (
                <p class="support-side-error" role="alert">
                  {sideError.text}
                </p>
              )}
            </div>
          </Card>
          <Card label="WHAT TO EXPECT">
            <ul class="support-expect">
              <li>
                <strong>Reply within 1 day</strong>
                <span>Real humans, no ticket-bot runaround.</span>
              </li>
              <li>
                <strong>Your keys, your coins</strong>
                <span>We can't move funds — we only ever read.</span>
              </li>
              <li>
                <strong>Feedback shapes the roadmap</strong>
                <span>Feature requests are reviewed every week.</span>
              </li>
            </ul>
          </Card>
          <div class="support-before">
            <div class="card-label">BEFORE YOU ASK</div>
            <p>Many answers live in our Help & FAQ — wallet syncing, sats display, and goal tracking.</p>
            <Button variant="link" size="sm" onClick={() => void openSide('help')}>
              Browse Help & FAQ →
            </Button>
            {sideError?.where === 'help' && (
              <p class="support-side-error" role="alert">
                {sideError.text}
              </p>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

SECTION_VIEWS.support = () => <SupportPage />;
