// Saving the Account Details page: the display name goes to the settings; the desktop
// application keeps no e-mail address, so a changed e-mail is refused (a name saved in the same
// go stays saved). The name counts as updated once it is in the store: when the store refuses
// it, the refusal is the message (the name stays in the document, and saving goes on trying).

import type { StoreProvider } from '../../data/provider';

export const EMAIL_UNUSED = 'Email is not used in the desktop app';
export const SAVE_FAILED = "Couldn't save changes.";

export interface AccountFields {
  name: string;
  email: string;
}

export interface AccountSave {
  // The message to show in the error colour, or null.
  error: string | null;
  // What was done, to show in the success colour when there is no error.
  notes: string[];
  // The name now stored, when it was saved.
  savedName: string | null;
}

const reason = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');

export async function saveAccount(provider: StoreProvider, loaded: AccountFields, typed: AccountFields): Promise<AccountSave> {
  const name = typed.name.trim();
  const result: AccountSave = { error: null, notes: [], savedName: null };
  if (name !== loaded.name) {
    try {
      provider.settings.patch({ displayName: name });
    } catch (error) {
      const text = reason(error);
      return { ...result, error: text ? `Name: ${text}` : SAVE_FAILED };
    }
    result.savedName = name;
    try {
      await provider.whenSaved();
    } catch (error) {
      return { ...result, error: reason(error) || SAVE_FAILED };
    }
    result.notes.push('Name updated.');
  }
  if (typed.email.trim() !== loaded.email) result.error = `Email: ${EMAIL_UNUSED}`;
  return result;
}
