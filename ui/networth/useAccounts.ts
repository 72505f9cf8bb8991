// The accounts view as the frame hands it to every page.
import { usePage } from '../context/page';
import type { AccountsData } from './netWorth';

export function useAccounts(): AccountsData {
  return usePage().accountsData;
}
