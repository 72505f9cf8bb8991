// The first-run flow (/onboarding): one step at a time under a top bar (Back, progress, Skip).
// The answers and the step are kept in local storage as they change, so a run closed half-way
// resumes where it was for 48 hours; the setup is stored when the building moment starts and
// again, as it stands then, when the user enters the app.

import type { JSX } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

import { FIRST_RUN_PAGES, type FirstRunPageProps } from '../../context/registries';
import { Button } from '../../kit/Button';
import { isCurrencyCode } from '../../market/currencies';
import { useLivePrice } from '../../market/hooks';
import { getBtcPrice } from '../../market/prices';
import { fiatToUsd, setActiveCurrency } from '../../market/units';
import { notifyOnboardingComplete } from '../notifications/outbound';
import {
  clearRun,
  loadRun,
  runStorage,
  storedAnswers,
  writeAnswers,
  writeStepIndex,
  type OnboardingAnswers,
  type RunStorage,
} from './answers';
import {
  BuildingStep,
  CurrencyStep,
  DenomStep,
  DoneStep,
  ENTER_FAILED,
  GoalStep,
  IntroStep,
  NameStep,
  NotifsStep,
} from './FlowSteps';
import { AccountsStep, RevealStep, WalletStep } from './MoneySteps';
import { createSetupSaver, saveOnboarding } from './setup';
import { browserTimers, type StepProps, type StepTimers } from './Step';
import { canGoBack, LAST_STEP, PROGRESS_SEGMENTS, progressSegment, stepAt, validStepIndex, type StepKey } from './steps';
import './onboarding.css';

const STEP_VIEWS: Record<Exclude<StepKey, 'done'>, (props: StepProps) => JSX.Element> = {
  intro: IntroStep,
  name: NameStep,
  currency: CurrencyStep,
  denom: DenomStep,
  goal: GoalStep,
  notifs: NotifsStep,
  building: BuildingStep,
  wallet: WalletStep,
  accounts: AccountsStep,
  reveal: RevealStep,
};

export interface OnboardingPageProps extends FirstRunPageProps {
  // The page's own timers, local storage, clock and alert unless a test says otherwise.
  timers?: StepTimers;
  storage?: RunStorage | null;
  nowMs?: () => number;
  alert?: (text: string) => void;
}

export function OnboardingPage({
  provider,
  snapshot,
  navigate,
  timers = browserTimers,
  storage = runStorage(),
  nowMs = Date.now,
  alert = (text) => window.alert(text),
}: OnboardingPageProps): JSX.Element {
  const [run] = useState(() => {
    const saved = loadRun(storage, nowMs(), validStepIndex);
    if (isCurrencyCode(saved.answers.currency)) setActiveCurrency(saved.answers.currency);
    return saved;
  });
  const [answers, setAnswers] = useState<OnboardingAnswers>(run.answers);
  const [index, setIndex] = useState(run.index);
  const [entering, setEntering] = useState(false);
  const [scrolled, setScrolled] = useState(false);
  const price = useLivePrice().usd;
  const body = useRef<HTMLDivElement>(null);

  const latest = useRef(answers);
  latest.current = answers;
  const saver = useRef(
    createSetupSaver(() => saveOnboarding(provider, storedAnswers(latest.current, { fiatToUsd, btcPriceUsd: getBtcPrice() }))),
  );

  // From the first change on, the run is written as it changes (not merely for being opened),
  // in the same task that draws the change: an effect waits for the next frame, and a window
  // closed before it would resume a step early.
  const started = useRef({ answers: false, index: false });
  useLayoutEffect(() => {
    if (started.current.answers) writeAnswers(storage, answers, nowMs());
    started.current.answers = true;
  }, [answers]);
  useLayoutEffect(() => {
    if (started.current.index) writeStepIndex(storage, index);
    started.current.index = true;
    if (body.current) body.current.scrollTop = 0;
    setScrolled(false);
    if (stepAt(index).key === 'building') void saver.current.save();
  }, [index]);

  const step = stepAt(index);
  const update = (change: Partial<OnboardingAnswers>) => setAnswers((current) => ({ ...current, ...change }));
  const next = () => setIndex((current) => Math.min(LAST_STEP, current + 1));
  const back = () => setIndex((current) => (canGoBack(current) ? current - 1 : current));
  // Skipping the goal means no goal: what was typed there is dropped, so the stored goals stay
  // as they are.
  const skip = () => {
    if (step.key === 'goal') update({ goal: {} });
    next();
  };

  const enter = async () => {
    if (entering) return;
    setEntering(true);
    if (!(await saver.current.save(true))) {
      alert(ENTER_FAILED);
      setEntering(false);
      return;
    }
    void notifyOnboardingComplete();
    clearRun(storage);
    navigate('/overview');
  };

  const props: StepProps = { answers, update, next, provider, snapshot, price, navigate, timers };
  const segment = progressSegment(index);
  const View = step.key === 'done' ? null : STEP_VIEWS[step.key];

  return (
    <main class="first-run onboarding" data-step={step.key}>
      {step.topBar && (
        <div class={`onb-top${scrolled ? ' scrolled' : ''}`}>
          <Button variant="soft" size="sm" pill class="onb-back" aria-label="Back" disabled={!canGoBack(index)} onClick={back}>
            ←
          </Button>
          {segment !== null ? (
            <div class="onb-progress" role="progressbar" aria-label="Your progress" aria-valuemin={1} aria-valuemax={PROGRESS_SEGMENTS} aria-valuenow={segment + 1}>
              {Array.from({ length: PROGRESS_SEGMENTS }, (_, n) => (
                <span key={n} class={`onb-segment${n < segment ? ' done' : n === segment ? ' current' : ''}`} />
              ))}
            </div>
          ) : (
            <div class="onb-progress-space" />
          )}
          {step.skip ? (
            <Button variant="link" class="onb-skip" onClick={skip}>
              Skip
            </Button>
          ) : (
            <div class="onb-skip-space" />
          )}
        </div>
      )}
      <div class="onb-body" ref={body} onScroll={(event) => setScrolled(event.currentTarget.scrollTop > 4)}>
        {View ? (
          <View key={step.key} {...props} />
        ) : (
          <DoneStep key="done" {...props} entering={entering} onEnter={() => void enter()} />
        )}
      </div>
    </main>
  );
}

FIRST_RUN_PAGES.onboarding = OnboardingPage;
