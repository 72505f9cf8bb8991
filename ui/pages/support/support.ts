// The support form's domain: the kinds of message, the placeholder each kind asks with, and the
// mail the form hands to the user's mail application (a mailto: link to the vendor's support
// address, RFC 6068).

export type SupportKind = 'bug' | 'feature' | 'feedback' | 'account';

export interface SupportKindInfo {
  id: SupportKind;
  label: string;
  hint: string;
}

export const SUPPORT_KINDS: readonly SupportKindInfo[] = [
  { id: 'bug', label: 'Report a bug', hint: 'Something broke or looks wrong' },
  { id: 'feature', label: 'Request a feature', hint: 'An idea to make Pellory better' },
  { id: 'feedback', label: 'Share feedback', hint: "Tell us how we're doing" },
  { id: 'account', label: 'Account & billing', hint: 'Wallet, plan, or data questions' },
];

export function messagePlaceholder(kind: SupportKind): string {
  if (kind === 'bug') return 'What happened, and what did you expect? Steps to reproduce help a lot.';
  if (kind === 'feature') return 'Describe the feature and the problem it would solve for you.';
  return "Share as much as you'd like — we read everything.";
}

export const IMPACT_QUESTION = 'How is this affecting your Pellory experience?';

export interface SupportMessage {
  kind: SupportKind;
  subject: string;
  message: string;
  // The optional answer to the impact question.
  impact: string;
}

// The form can be sent once both the subject and the message hold more than blanks.
export const canSend = (form: Pick<SupportMessage, 'subject' | 'message'>): boolean =>
  form.subject.trim() !== '' && form.message.trim() !== '';

const kindLabel = (kind: SupportKind) => SUPPORT_KINDS.find((k) => k.id === kind)?.label ?? kind;

// A mail header holds one line.
export const mailSubject = (subject: string): string => subject.replace(/[\r\n]+/g, ' ').trim();

// The mail's text: the kind, the message, and the impact answer when there is one.
export function mailBody(form: SupportMessage): string {
  const parts = [`Kind: ${kindLabel(form.kind)}`, '', form.message];
  if (form.impact.trim() !== '') parts.push('', IMPACT_QUESTION, form.impact);
  return parts.join('\n');
}

// Text as UTF-8 can carry it: a lone surrogate (which no encoding can write) becomes U+FFFD.
export function wellFormed(text: string): string {
  return text.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g, (unit) => (unit.length === 2 ? unit : '\uFFFD'));
}

// Percent-encoded for a mailto: header value; every line break as CR LF, as RFC 6068 asks.
export function mailtoValue(text: string): string {
  return encodeURIComponent(wellFormed(text).replace(/\r\n|\r|\n/g, '\r\n'));
}

export function mailtoLink(address: string, subject: string, body: string): string {
  return `mailto:${address}?subject=${mailtoValue(subject)}&body=${mailtoValue(body)}`;
}

// The link "Send to support →" opens.
export function supportMailto(address: string, form: SupportMessage): string {
  return mailtoLink(address, mailSubject(form.subject), mailBody(form));
}
