// The bank-link service's sync payload in its own shape: bank transactions, accounts and
// links, for the loopback fake and for the page tests alike.

export interface BankTxnShape {
  plaidTransactionId: string;
  plaidAccountId: string;
  date: string;
  at?: string | null;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
}

export interface BankAccountShape {
  plaidAccountId: string;
  name: string;
  type: string;
  balanceUsd: number;
  isLiability: boolean;
}

export interface SyncShape {
  added?: unknown;
  modified?: unknown;
  removed?: unknown;
  accounts?: unknown;
  items?: unknown;
}

export const bankTxn = (plaidTransactionId: string, extra: Partial<BankTxnShape> = {}): BankTxnShape => ({
  plaidTransactionId,
  plaidAccountId: 'acc-checking',
  date: '2026-12-10',
  at: '2026-12-10T14:03:00Z',
  merchant: 'Corner Grocer',
  amountUsd: 42.5,
  category: 'necessary',
  icon: 'grocery',
  ...extra,
});

export const bankAccount = (plaidAccountId: string, extra: Partial<BankAccountShape> = {}): BankAccountShape => ({
  plaidAccountId,
  name: 'Everyday Checking',
  type: 'depository',
  balanceUsd: 2_500,
  isLiability: false,
  ...extra,
});

export const bankItem = (itemId: string, loginRequired = false) => ({ itemId, loginRequired });
