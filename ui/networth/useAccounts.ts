// The accounts view from inside the frame. The frame renders again on every renewal of the data
// cache, so the caller does too; `refetch` reads the snapshot again on demand.

import { useMemo, useState } from 'preact/hooks';

import { usePage } from '../frame/context';
import { buildAccountsData, type AccountsData } from './netWorth';

export function useAccounts(): AccountsData {
  const page = usePage();
  const [reads, setReads] = useState(0);
  const accounts = page.snapshot.accounts;
  return useMemo(
    () => buildAccountsData({ accounts }, page.userLoading, () => setReads((n) => n + 1)),
    [accounts, page.userLoading, reads],
  );
}
