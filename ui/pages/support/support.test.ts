import { describe, expect, it } from 'vitest';

import { canSend, mailBody, mailtoLink, supportMailto, wellFormed, type SupportMessage } from './support';

// Reads a mailto: link as a mail application does (RFC 6068).
function readMailto(link: string): { to: string; fields: Record<string, string> } {
  const match = /^mailto:([^?]*)(?:\?(.*))?$/s.exec(link);
  if (!match) throw new Error(`not a mailto link: ${link}`);
  const fields: Record<string, string> = {};
  for (const pair of (match[2] ?? '').split('&')) {
    const [name, value = ''] = pair.split('=');
    fields[decodeURIComponent(name!)] = decodeURIComponent(value);
  }
  return { to: decodeURIComponent(match[1]!), fields };
}

const form = (fields: Partial<SupportMessage> = {}): SupportMessage => ({
  kind: 'bug',
  subject: 'The chart is blank',
  message: 'It happens every morning.',
  impact: '',
  ...fields,
});

describe('the mail to support', () => {
  it('holds the kind, the message and, when given, the impact answer', () => {
    expect(mailBody(form())).toBe('Kind: Report a bug\n\nIt happens every morning.');
    expect(mailBody(form({ kind: 'account', impact: 'blocking my monthly DCA' }))).toBe(
      'Kind: Account & billing\n\nIt happens every morning.\n\nHow is this affecting your Pellory experience?\nblocking my monthly DCA',
    );
  });

  it.each([
    ['reserved characters', 'a & b = c? 100% #1 + 2, ; / : @'],
    ['line breaks of every kind', 'one\ntwo\r\nthree\rfour\n\n'],
    ['text beyond ASCII', 'Grüße — ₿ 🚀 日本語 עברית'],
    ['a body of 200,000 characters', 'x&y '.repeat(50_000)],
    ['a mailto look-alike inside', '?subject=evil&body=more&cc=someone@example.com'],
  ])('survives %s unchanged (line breaks as CR LF)', (_, message) => {
    const link = supportMailto('support@pellory.app', form({ subject: `Re: ${message.slice(0, 40)}`, message }));
    expect(link).toMatch(/^mailto:support@pellory\.app\?subject=[^&]*&body=[^&]*$/);
    const { to, fields } = readMailto(link);
    expect(to).toBe('support@pellory.app');
    expect(Object.keys(fields)).toEqual(['subject', 'body']);
    expect(fields.body).toBe(mailBody(form({ message })).replace(/\r\n|\r|\n/g, '\r\n'));
    expect(fields.subject).toBe(`Re: ${message.slice(0, 40)}`.replace(/[\r\n]+/g, ' ').trim());
  });

  it('keeps the subject on one line and writes a lone surrogate as U+FFFD instead of failing', () => {
    const { fields } = readMailto(mailtoLink('a@b.c', ' one\r\ntwo ', 'broken \uD83D pair \uDE80 kept 🚀'));
    expect(fields.subject).toBe(' one\r\ntwo ');
    expect(readMailto(supportMailto('a@b.c', form({ subject: ' one\r\ntwo ' }))).fields.subject).toBe('one two');
    expect(fields.body).toBe('broken \uFFFD pair \uFFFD kept 🚀');
    expect(wellFormed('🚀')).toBe('🚀');
  });

  it.each([
    ['', 'm', false],
    ['   ', 'm', false],
    ['s', ' \n ', false],
    [' s ', ' m ', true],
  ])('subject %j and message %j can be sent: %s', (subject, message, expected) => {
    expect(canSend({ subject, message })).toBe(expected);
  });
});
