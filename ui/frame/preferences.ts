// Display preferences written to the settings.

import type { Denomination, DisplayUnit, Settings } from '../data/document';
import type { StoreProvider } from '../data/provider';

export interface PreferencePatch {
  unit?: DisplayUnit;
  denomination?: Denomination;
  currency?: string;
  blur?: boolean;
}

// One settings change with the given preferences (unit, denomination and currency only when
// given and not empty). Returns the error's message when the write fails, otherwise null.
export function saveSettingsPatch(provider: StoreProvider, patch: PreferencePatch): string | null {
  const fields: Partial<Settings> = {};
  if (patch.unit) fields.defaultUnit = patch.unit;
  if (patch.denomination) fields.denomination = patch.denomination;
  if (patch.currency) fields.preferredCurrency = patch.currency;
  if (patch.blur !== undefined) fields.blurNetWorthOnStart = patch.blur;
  try {
    provider.settings.patch(fields);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}
