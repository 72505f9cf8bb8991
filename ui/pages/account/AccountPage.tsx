// Account Details: the display name (the desktop application has no e-mail address), and the
// danger zone that erases everything after the user types DELETE.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { errorText } from '../../data/host';
import { usePage } from '../../context/page';
import { SECTION_VIEWS } from '../../context/registries';
import { Button } from '../../kit/Button';
import { Card } from '../../kit/Card';
import { Field, TextInput } from '../../kit/Field';
import { forgetUnfinishedRun } from '../onboarding/answers';
import { saveAccount } from './account';
import './account.css';

export const CONFIRM_WORD = 'DELETE';

// Leaves the running pages and starts again at the first-run flow.
const startOver = () => window.location.replace('/');

export function AccountPage({ restart = startOver }: { restart?: () => void }): JSX.Element {
  const page = usePage();
  // The values as loaded when the page opened, renewed by each successful save.
  const [loaded, setLoaded] = useState<{ name: string; email: string }>(() => ({
    name: page.snapshot.settings.displayName.trim(),
    email: page.data.email,
  }));
  const [name, setName] = useState(loaded.name);
  const [email, setEmail] = useState<string>(loaded.email);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<{ error: string | null; notes: string[] } | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [typed, setTyped] = useState('');
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const changed = name.trim() !== loaded.name || email.trim() !== loaded.email;

  const save = async () => {
    if (!changed || saving) return;
    setSaving(true);
    setOutcome(null);
    const result = await saveAccount(page.provider, loaded, { name, email });
    if (result.savedName !== null) {
      setLoaded((l) => ({ ...l, name: result.savedName! }));
      page.data.refetch();
    }
    setOutcome(result);
    setSaving(false);
  };

  const erase = async () => {
    if (typed.trim() !== CONFIRM_WORD || deleting) return;
    setDeleting(true);
    setDeleteError(null);
    try {
      await page.provider.wipe();
      forgetUnfinishedRun();
      restart();
    } catch (error) {
      setDeleteError(errorText(error) || "Couldn't erase data.");
      setDeleting(false);
    }
  };

  const cancel = () => {
    setConfirming(false);
    setTyped('');
    setDeleteError(null);
  };

  return (
    <div class="account-page">
      <Button variant="link" class="account-back" onClick={() => page.go('settings')}>
        <span aria-hidden="true">‹</span> Settings
      </Button>
      <Card class="account-card">
        {page.userLoading ? (
          <div class="account-loading" aria-label="Loading">
            <span class="placeholder" />
            <span class="placeholder" />
            <span class="placeholder" />
          </div>
        ) : (
          <>
            <Field label="DISPLAY NAME" for="account-name" hint="Shown across your Pellory — passport, greeting, and cards.">
              <TextInput id="account-name" value={name} placeholder="The name shown in the app" onValue={setName} />
            </Field>
            <Field label="EMAIL" for="account-email" hint="Changing this sends a confirmation link to the new address.">
              <TextInput id="account-email" type="email" value={email} placeholder="you@example.com" onValue={setEmail} />
            </Field>
            {outcome &&
              (outcome.error ? (
                <p class="account-message error" role="alert">
                  {outcome.error}
                </p>
              ) : (
                outcome.notes.length > 0 && (
                  <p class="account-message done" role="status">
                    {outcome.notes.join(' ')}
                  </p>
                )
              ))}
            <Button variant="primary" pill class="account-save" disabled={!changed || saving} onClick={save}>
              {saving ? 'Saving…' : 'Save changes'}
            </Button>
          </>
        )}
      </Card>

      <Card class="account-danger">
        <h2 class="account-danger-title">Delete account</h2>
        <p class="account-danger-text">
          Permanently erases your profile, wallets, transactions, and goals. This cannot be undone.
        </p>
        {confirming ? (
          <div class="account-confirm">
            <label class="account-confirm-label" for="account-confirm">
              Type <strong>{CONFIRM_WORD}</strong> to confirm
            </label>
            <TextInput id="account-confirm" value={typed} placeholder={CONFIRM_WORD} onValue={setTyped} />
            {deleteError && (
              <p class="account-message error" role="alert">
                {deleteError}
              </p>
            )}
            <div class="account-confirm-actions">
              <Button variant="danger" pill disabled={typed.trim() !== CONFIRM_WORD || deleting} onClick={erase}>
                {deleting ? 'Deleting…' : 'Permanently delete'}
              </Button>
              <Button pill disabled={deleting} onClick={cancel}>
                Cancel
              </Button>
            </div>
          </div>
        ) : (
          <Button variant="danger" pill onClick={() => setConfirming(true)}>
            Delete my account
          </Button>
        )}
      </Card>
    </div>
  );
}

SECTION_VIEWS.account = () => <AccountPage />;
