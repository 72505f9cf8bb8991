// The first run's money steps, without the screens: what the wallet step says when a key is
// refused, the hardware-wallet guides, the accounts step's totals, and the figures of the reveal.

import { fmtBtc, fmtFiat, fmtSats } from '../../market/format';
import type { Account } from '../../networth/accounts';
import { SATS_PER_BTC } from '../../market/currencies';
import type { XpubReason } from '../../wallet/xpub';
import { amountOf, goalIsSet, type GoalAnswer } from './answers';

export const KEY_REFUSALS: Readonly<Record<XpubReason, string>> = {
  empty: 'Enter your extended public key.',
  looks_like_mnemonic:
    'That looks like a recovery phrase. Never paste your seed words. Pellory only needs your extended PUBLIC key (xpub/zpub).',
  looks_like_private_key:
    "That looks like a private key. Pellory is read-only — never paste private keys. Use your wallet's exported xpub/zpub.",
  bad_prefix: "Doesn't look like an extended public key. It should start with xpub, ypub, or zpub.",
  bad_length: 'That key looks too short or too long — try copying it again.',
  invalid_key: 'This key looks corrupted — double-check that you copied every character.',
};

export { failureText } from '../../wallet/flows';
export const ADD_FAILED = "Couldn't add — check your connection and try again.";

export interface WalletGuide {
  name: string;
  steps: readonly string[];
}

// Where each hardware wallet shows its extended public key. The first is selected at the start.
export const WALLET_GUIDES: readonly WalletGuide[] = [
  {
    name: 'Trezor',
    steps: [
      'Open Trezor Suite and connect your Trezor',
      'Pick your Bitcoin account, then open the account menu (•••)',
      'Choose Show public key (XPUB)',
      'Verify it on your device, then copy and paste it above',
    ],
  },
  {
    name: 'Ledger',
    steps: [
      'Open Ledger Live and select your Bitcoin account',
      'Click the wrench / Edit account (gear) icon',
      'Open Advanced, then reveal the extended public key',
      'Copy the xpub and paste it above',
    ],
  },
  {
    name: 'Coldcard',
    steps: [
      'On the Coldcard: Advanced/Tools → Export Wallet → Generic JSON',
      'Enter 0 when asked for the Account Number, save to microSD',
      'Open the .json file on your computer',
      'Copy the bip84 xpub/zpub value and paste it above',
    ],
  },
  {
    name: 'BitBox',
    steps: [
      'Open the BitBoxApp and select your Bitcoin account',
      'Click Account info (top-right, next to Guide)',
      'Find the extended public key (switch format to zpub if offered)',
      'Click Copy and paste it above',
    ],
  },
  {
    name: 'Sparrow',
    steps: [
      'Open Sparrow and select your wallet',
      'Click Settings in the left menu',
      'In the Keystore section, find your xpub (toggle ⇄ for zpub)',
      'Copy it and paste it above',
    ],
  },
];

// ---- Accounts

export interface AccountTotals {
  assetsUsd: number;
  liabilitiesUsd: number;
  // Assets minus liabilities.
  netUsd: number;
}

const balanceOf = (account: Pick<Account, 'balanceUsd'>) => (Number.isFinite(account.balanceUsd) ? account.balanceUsd : 0);

export function accountTotals(accounts: readonly Pick<Account, 'balanceUsd' | 'isLiability'>[]): AccountTotals {
  let assetsUsd = 0;
  let liabilitiesUsd = 0;
  for (const account of accounts) {
    if (account.isLiability) liabilitiesUsd += balanceOf(account);
    else assetsUsd += balanceOf(account);
  }
  return { assetsUsd, liabilitiesUsd, netUsd: assetsUsd - liabilitiesUsd };
}

// ---- Reveal

export interface RevealInput {
  walletBtc: number;
  accounts: readonly Pick<Account, 'balanceUsd' | 'isLiability'>[];
  goal: GoalAnswer;
  // The live price in US dollars, and the display currency's conversion to US dollars.
  priceUsd: number;
  fiatToUsd(amount: number): number;
}

export interface RevealFigures {
  stack: { btc: string; value: string };
  // Only with at least one account.
  netWorth: { value: string; detail: string } | null;
  // Only with a goal that has a name and a target above 0.
  goal: { name: string; detail: string } | null;
}

const satsOfUsd = (usd: number, price: number) => (price > 0 ? (usd / price) * SATS_PER_BTC : 0);

export function revealFigures({ walletBtc, accounts, goal, priceUsd, fiatToUsd }: RevealInput): RevealFigures {
  const btc = Number.isFinite(walletBtc) ? walletBtc : 0;
  const walletUsd = btc * priceUsd;
  const stack = {
    btc: fmtBtc(btc),
    value: `≈ ${fmtFiat(walletUsd)} · ${fmtSats(btc * SATS_PER_BTC)} sats`,
  };

  let netWorth: RevealFigures['netWorth'] = null;
  if (accounts.length > 0) {
    const net = walletUsd + accountTotals(accounts).netUsd;
    const count = accounts.length;
    netWorth = {
      value: fmtFiat(net),
      detail: `${fmtSats(satsOfUsd(net, priceUsd))} sats · Bitcoin + ${count} ${count === 1 ? 'account' : 'accounts'}`,
    };
  }

  let goalCard: RevealFigures['goal'] = null;
  if (goalIsSet(goal)) {
    const target = amountOf(goal.target);
    const [amount, sats] =
      goal.unit === 'btc'
        ? [`${fmtBtc(target)} BTC`, target * SATS_PER_BTC]
        : [fmtFiat(fiatToUsd(target)), satsOfUsd(fiatToUsd(target), priceUsd)];
    goalCard = { name: (goal.name ?? '').trim(), detail: `Target · ${amount} · ${fmtSats(sats)} sats` };
  }

  return { stack, netWorth, goal: goalCard };
}
