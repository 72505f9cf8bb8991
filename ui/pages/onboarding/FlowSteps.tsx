// The first-run steps before and after the money steps: intro, name, currency, display unit,
// first goal, notification wishes, the building moment, and the last step into the app.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { Button } from '../../kit/Button';
import { Field, TextInput } from '../../kit/Field';
import { BrandMark } from '../../kit/icons';
import { Switch } from '../../kit/Switch';
import { CURRENCIES, CURRENCY_CODES, isCurrencyCode, SATS_PER_BTC, type CurrencyCode } from '../../market/currencies';
import { fmtBtc, fmtFiat, fmtSats } from '../../market/format';
import { getFxRate } from '../../market/prices';
import { fiatToUsd, getActiveCurrency, getActiveSymbol, setActiveCurrency } from '../../market/units';
import { RestorePanel } from '../welcome/RestorePanel';
import { enterRestored } from '../welcome/WelcomePage';
import {
  amountOf,
  chooseGoal,
  defaultWastefulThreshold,
  GOAL_CHOICES,
  goalIsSet,
  isValidName,
  NAME_MAX_LENGTH,
  nameHint,
  type DenomAnswer,
  type NotifWishes,
  type OnboardingAnswers,
} from './answers';
import { buildingDuration, chipLightsAt, MAX_CHIPS } from './steps';
import { AmountField, ChoiceCard, Step, type StepProps } from './Step';

const Accent = ({ children }: { children: string }) => <span class="accent">{children}</span>;

// ---- 1. Intro

const INTRO_POINTS = [
  ['Your Bitcoin', 'Wallet + exchange, synced automatically'],
  ['Your spending & income', 'What comes in, what goes out'],
  ['Your first goal', 'Something real to work toward'],
] as const;

export function IntroStep({ next, provider, navigate }: StepProps): JSX.Element {
  return (
    <Step
      class="onb-intro"
      title={
        <>
          <BrandMark size={56} />
          <span class="onb-intro-title">
            In the next few minutes, Pellory builds a picture of your financial life — <Accent>in Bitcoin terms.</Accent>
          </span>
        </>
      }
      actions={
        <>
          <Button variant="primary" size="lg" block class="onb-next" onClick={next}>
            Let's build it
          </Button>
          <RestorePanel provider={provider} onRestored={() => enterRestored(navigate)} />
        </>
      }
    >
      <ol class="onb-intro-list">
        {INTRO_POINTS.map(([title, text], n) => (
          <li key={title}>
            <span class="onb-intro-number">{n + 1}</span>
            <span>
              <span class="onb-intro-point">{title}</span>
              <span class="onb-intro-text">{text}</span>
            </span>
          </li>
        ))}
      </ol>
    </Step>
  );
}

// ---- 2. Name

export const NAME_FOCUS_DELAY_MS = 350;

export function NameStep({ answers, update, next, timers }: StepProps): JSX.Element {
  const [text, setText] = useState(answers.name);
  const field = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const timer = timers.setTimeout(() => field.current?.querySelector('input')?.focus(), NAME_FOCUS_DELAY_MS);
    return () => timers.clearTimeout(timer);
  }, []);
  const valid = isValidName(text);
  const hint = nameHint(text);
  const submit = (event?: Event) => {
    event?.preventDefault();
    if (!valid) return;
    update({ name: text.trim() });
    next();
  };
  return (
    <form class="onb-form" onSubmit={submit}>
      <Step
        title="What should we call you?"
        subtitle="Just a first name — it shows up on your dashboard."
        actions={
          <Button type="submit" variant="primary" size="lg" block class="onb-next" disabled={!valid}>
            Continue
          </Button>
        }
      >
        <div ref={field}>
          <Field label="Your name" for="onb-name" error={hint}>
            <TextInput
              id="onb-name"
              placeholder="e.g. Satoshi"
              maxLength={NAME_MAX_LENGTH}
              value={text}
              onValue={setText}
              invalid={hint !== null}
            />
          </Field>
        </div>
        <div class="onb-counter">{`${text.length} / ${NAME_MAX_LENGTH}`}</div>
      </Step>
    </form>
  );
}

// ---- 3. Currency

export function CurrencyStep({ answers, update, next }: StepProps): JSX.Element {
  const choose = (code: CurrencyCode) => {
    setActiveCurrency(code);
    const notifs: NotifWishes = { ...answers.notifs, wastefulThreshold: defaultWastefulThreshold(100 * getFxRate(code)) };
    update({ currency: code, notifs });
  };
  return (
    <Step
      title={
        <>
          What currency do
          <br />
          you currently use?
        </>
      }
      subtitle="Pellory shows every amount in your money — priced against Bitcoin underneath. You can switch anytime."
      actions={
        <Button variant="primary" size="lg" block class="onb-next" disabled={!isCurrencyCode(answers.currency)} onClick={next}>
          Continue
        </Button>
      }
    >
      <div class="onb-choices onb-grid" role="radiogroup" aria-label="Currency">
        {CURRENCY_CODES.map((code) => (
          <ChoiceCard
            key={code}
            title={`${CURRENCIES[code].symbol.trim()} ${code}`}
            subtitle={CURRENCIES[code].label}
            current={answers.currency === code}
            onChoose={() => choose(code)}
          />
        ))}
      </div>
    </Step>
  );
}

// ---- 4. Display unit

const DINNER_USD = 100;

export function DenomStep({ answers, update, next, price }: StepProps): JSX.Element {
  const btc = price > 0 ? DINNER_USD / price : 0;
  const forms: Record<Exclude<DenomAnswer, ''>, string> = {
    usd: fmtFiat(DINNER_USD),
    btc: `${fmtBtc(btc)} BTC`,
    sats: `${fmtSats(btc * SATS_PER_BTC)} sats`,
  };
  const choices: { value: Exclude<DenomAnswer, ''>; title: string; sub: string }[] = [
    { value: 'usd', title: `${getActiveCurrency()}-first`, sub: 'Keep your currency up front' },
    { value: 'btc', title: 'BTC-first', sub: 'Whole-coin thinking' },
    { value: 'sats', title: 'Sats-first', sub: 'Think in the smallest unit' },
  ];
  const chosen = answers.denom;
  return (
    <Step
      title={
        <>
          How should Pellory
          <br />
          show your money?
        </>
      }
      subtitle="This sets your default everywhere. You can switch anytime."
      actions={
        <Button variant="primary" size="lg" block class="onb-next" disabled={chosen === ''} onClick={next}>
          Continue
        </Button>
      }
    >
      <div class="onb-card onb-preview">
        <div class="onb-preview-head">
          <span>Dinner out</span>
          <span class="tag">PREVIEW</span>
        </div>
        {chosen === '' ? (
          <div class="onb-preview-empty">Pick a default below</div>
        ) : (
          <>
            <div class="onb-preview-main">{forms[chosen]}</div>
            <div class="onb-preview-others">
              {choices
                .filter((c) => c.value !== chosen)
                .map((c) => forms[c.value])
                .join(' · ')}
            </div>
          </>
        )}
      </div>
      <div class="onb-choices" role="radiogroup" aria-label="Display unit">
        {choices.map((choice) => (
          <ChoiceCard
            key={choice.value}
            class={`onb-denom-${choice.value}`}
            title={choice.title}
            subtitle={choice.sub}
            aside={forms[choice.value]}
            current={chosen === choice.value}
            onChoose={() => update({ denom: choice.value })}
          />
        ))}
      </div>
      <p class="onb-note">{`That's the same ${fmtFiat(DINNER_USD)} dinner, three ways. Pick what clicks for you.`}</p>
    </Step>
  );
}

// ---- 5. First goal

export function GoalStep({ answers, update, next, price }: StepProps): JSX.Element {
  const goal = answers.goal;
  const target = amountOf(goal.target);
  const symbol = getActiveSymbol().trim();
  const setGoal = (fields: Partial<typeof goal>) => update({ goal: { ...goal, ...fields } });
  let equivalent: string | null = null;
  if (target > 0) {
    equivalent =
      goal.unit === 'btc'
        ? `≈ ${fmtFiat(target * price)} at today's price`
        : `≈ ${fmtBtc(price > 0 ? fiatToUsd(target) / price : 0)} BTC at today's price`;
  }
  return (
    <Step
      title="What are you working toward?"
      subtitle="Goals give your Bitcoin a purpose beyond just holding. You can add more later."
      actions={
        <Button variant="primary" size="lg" block class="onb-next" disabled={!goal.type || !(target > 0)} onClick={next}>
          Set this goal
        </Button>
      }
    >
      <div class="onb-choices" role="radiogroup" aria-label="Goal">
        {GOAL_CHOICES.map((choice) => {
          const current = goal.type === choice.type;
          return (
            <div key={choice.type} class={`onb-goal${current ? ' open' : ''}`}>
              <ChoiceCard
                class={`onb-goal-${choice.type}`}
                title={choice.title}
                subtitle={choice.subtitle}
                current={current}
                onChoose={() => update({ goal: chooseGoal(goal, choice.type) })}
              />
              {current && (
                <div class="onb-goal-form">
                  <Field label="Goal name" for="onb-goal-name">
                    <TextInput id="onb-goal-name" value={goal.name ?? ''} onValue={(name) => setGoal({ name })} />
                  </Field>
                  <Field label={goal.unit === 'btc' ? 'Target (BTC)' : 'Target amount'} for="onb-goal-target" hint={equivalent}>
                    <AmountField
                      id="onb-goal-target"
                      placeholder={choice.placeholder}
                      value={goal.target ?? ''}
                      onValue={(value) => setGoal({ target: value })}
                      {...(goal.unit === 'btc' ? { suffix: 'BTC' } : { prefix: symbol })}
                    />
                  </Field>
                  <Field label="Monthly contribution (optional)" for="onb-goal-monthly">
                    <AmountField
                      id="onb-goal-monthly"
                      placeholder="0"
                      prefix={symbol}
                      suffix="/mo"
                      value={goal.monthly ?? ''}
                      onValue={(value) => setGoal({ monthly: value })}
                    />
                  </Field>
                </div>
              )}
            </div>
          );
        })}
      </div>
    </Step>
  );
}

// ---- 6. Notification wishes

const WASTEFUL = 'Wasteful';

export function NotifsStep({ answers, update, next }: StepProps): JSX.Element {
  const notifs = answers.notifs;
  const set = (fields: Partial<NotifWishes>) => update({ notifs: { ...notifs, ...fields } });
  const rows: { key: 'weekly' | 'wasteful' | 'milestone' | 'balance'; title: string; text: string }[] = [
    { key: 'weekly', title: 'Weekly summary', text: 'A calm Bitcoin summary every week' },
    { key: 'wasteful', title: `${WASTEFUL} alert`, text: `When your ${WASTEFUL} spending crosses a limit` },
    { key: 'milestone', title: 'Goal milestones', text: 'When you hit 25 / 50 / 75% of a goal' },
    { key: 'balance', title: 'Balance updates', text: 'When your BTC moves significantly' },
  ];
  return (
    <Step
      title={
        <>
          When should Pellory
          <br />
          reach out?
        </>
      }
      subtitle="Only the nudges that help. Never noise."
      actions={
        <Button variant="primary" size="lg" block class="onb-next" onClick={next}>
          Continue
        </Button>
      }
    >
      <div class="onb-switches">
        {rows.map((row) => (
          <div key={row.key} class={`onb-switch-row onb-notif-${row.key}`}>
            <div class="onb-switch-line">
              <span class="onb-switch-text">
                <span class="onb-switch-title" id={`onb-notif-${row.key}`}>
                  {row.title}
                </span>
                <span class="onb-switch-sub">{row.text}</span>
              </span>
              <Switch on={notifs[row.key]} onChange={(on) => set({ [row.key]: on })} labelledBy={`onb-notif-${row.key}`} />
            </div>
            {row.key === 'wasteful' && notifs.wasteful && (
              <div class="onb-threshold">
                <span>Alert me past</span>
                <AmountField
                  label="Wasteful alert limit"
                  placeholder="100"
                  prefix={getActiveSymbol().trim()}
                  suffix="/mo"
                  value={notifs.wastefulThreshold}
                  onValue={(value) => set({ wastefulThreshold: value })}
                />
              </div>
            )}
          </div>
        ))}
      </div>
      <p class="onb-note">You can change these anytime in Settings. Pellory will never spam you.</p>
    </Step>
  );
}

// ---- 7. Building

const UNIT_CHIPS: Record<Exclude<DenomAnswer, ''>, string> = { sats: 'Sats-first', btc: 'BTC-first', usd: 'USD-first' };

export function buildingChips(answers: OnboardingAnswers): string[] {
  const chips: string[] = [];
  if (answers.denom) chips.push(UNIT_CHIPS[answers.denom]);
  const goal = answers.goal;
  if (goal.type && goalIsSet(goal)) chips.push(`${(goal.name ?? '').trim()} goal`);
  return chips.slice(0, MAX_CHIPS);
}

export function BuildingStep({ answers, next, timers }: StepProps): JSX.Element {
  // Made once: later changes of the answers do not change the moment.
  const [chips] = useState(() => buildingChips(answers));
  const [lit, setLit] = useState(0);
  const onward = useRef(next);
  onward.current = next;
  useEffect(() => {
    const handles = chips.map((_, n) => timers.setTimeout(() => setLit((count) => Math.max(count, n + 1)), chipLightsAt(n)));
    handles.push(timers.setTimeout(() => onward.current(), buildingDuration(chips.length)));
    return () => handles.forEach((handle) => timers.clearTimeout(handle));
  }, []);
  const name = answers.name.trim();
  return (
    <div class="onb-step onb-building" role="status">
      <BrandMark size={64} />
      <h1 class="onb-title">{`Building ${name ? `${name}'s` : 'your'} Pellory`}</h1>
      <p class="onb-subtitle">Tuning everything to how you actually think about money.</p>
      {chips.length > 0 && (
        <div class="onb-chips">
          {chips.map((chip, n) => (
            <span key={chip} class={`onb-chip${n < lit ? ' lit' : ''}`}>
              {chip}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

// ---- 11. Done

export const ENTER_FAILED = "We couldn't save your setup. Check your connection and try again.";

export function doneLine(answers: OnboardingAnswers): string {
  if (answers.walletConnected && answers.walletManual) return 'Your Bitcoin balance is saved, and Pellory is tuned to how you think about money.';
  if (answers.walletConnected) return 'Your wallet is connected, and Pellory is tuned to how you think about money.';
  return 'Pellory is tuned to how you think about money.';
}

export function DoneStep({ answers, onEnter, entering }: StepProps & { onEnter(): void; entering: boolean }): JSX.Element {
  const name = answers.name.trim();
  return (
    <div class="onb-step onb-done">
      <BrandMark size={64} />
      <h1 class="onb-title">{`You're in${name ? `, ${name}` : ''}.`}</h1>
      <p class="onb-subtitle">
        {doneLine(answers)} Get ready to see your financial life in Bitcoin.
      </p>
      <Button variant="primary" size="lg" class="onb-enter" disabled={entering} onClick={onEnter}>
        {entering ? 'Loading…' : 'Enter Pellory →'}
      </Button>
    </div>
  );
}
