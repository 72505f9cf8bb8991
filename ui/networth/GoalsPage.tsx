// The Goals page: every goal as a card with its progress, pace and how this month's wasteful
// spending pushes it back; the add and edit dialog, the options menu and the delete question.
// A "Budget" view says budgets are coming.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { SECTION_VIEWS } from '../context/registries';
import { Button } from '../kit/Button';
import { Card } from '../kit/Card';
import { Modal, ModalHead } from '../kit/Modal';
import { usePopover } from '../kit/popover';
import { Segmented } from '../kit/Segmented';
import { useLivePrice } from '../market/hooks';
import { GoalDialog } from './GoalDialog';
import { deleteGoal, setPrimaryGoal } from './goals';
import { delayDays, goalProgress, monthlyLabel, monthlyPaceUsd, savedLine, targetLine, type GoalView } from './goalView';
import './goals.css';

type View = 'goals' | 'budget';

export function GoalsPage(): JSX.Element {
  const page = usePage();
  const price = useLivePrice().usd;
  const [view, setView] = useState<View>('goals');
  const [editing, setEditing] = useState<GoalView | null>(null);
  const [removing, setRemoving] = useState<GoalView | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [settingId, setSettingId] = useState<string | null>(null);

  const refresh = () => {
    page.goalsData.refetch();
    page.data.refetch();
  };
  const makePrimary = (goal: GoalView) => {
    setSettingId(goal.id);
    // A failure is not shown: the page shows what the store holds.
    setPrimaryGoal(page.provider, goal.id);
    setSettingId(null);
    refresh();
  };
  const remove = (goal: GoalView) => {
    setDeleting(true);
    deleteGoal(page.provider, goal.id);
    setDeleting(false);
    setRemoving(null);
    refresh();
  };

  const wastefulName = page.snapshot.settings.wastefulName || 'Wasteful';
  return (
    <div class="goals-page">
      <div class="goals-tools">
        <Segmented<View>
          pill
          label="View"
          value={view}
          onChange={setView}
          options={[
            { value: 'goals', label: 'Goals' },
            { value: 'budget', label: 'Budget' },
          ]}
        />
        {view === 'goals' && (
          <Button variant="primary" pill onClick={() => page.openModal('addgoal')}>
            + Add goal
          </Button>
        )}
      </div>

      {view === 'budget' ? (
        <Card class="goals-budget">
          <h2 class="goals-card-title">Budgets are coming soon</h2>
          <p class="goals-quiet">Set a monthly ceiling per category and watch it in sats. Keep setting goals in the meantime.</p>
        </Card>
      ) : (
        <>
          <button type="button" class="goals-add-card" onClick={() => page.openModal('addgoal')}>
            <span class="goals-plus" aria-hidden="true">
              +
            </span>
            <span class="goals-add-text">
              <span class="goals-add-title">Give your money another destination</span>
              <span class="goals-quiet">Set a new goal and watch your stack work toward it</span>
            </span>
          </button>
          <div class="goals-grid">
            {page.goalsData.goals.map((goal) => (
              <GoalCard
                key={goal.id}
                goal={goal}
                price={price}
                primary={goal.id === page.goalsData.primary?.id}
                wastefulUsd={page.data.spend.wasteful}
                wastefulName={wastefulName}
                setting={settingId === goal.id}
                onEdit={() => setEditing(goal)}
                onMakePrimary={() => makePrimary(goal)}
                onDelete={() => setRemoving(goal)}
              />
            ))}
          </div>
        </>
      )}

      {editing && <GoalDialog goal={editing} onClose={() => setEditing(null)} onSaved={refresh} />}
      {removing && (
        <Modal onClose={() => setRemoving(null)} label="Delete goal?" width={400} class="goals-confirm">
          <ModalHead
            title="Delete goal?"
            subtitle={
              <>
                Remove <strong>{removing.name}</strong>. This can't be undone.
              </>
            }
          />
          <div class="actions-row">
            <Button variant="danger" disabled={deleting} onClick={() => remove(removing)}>
              {deleting ? 'Deleting…' : 'Delete'}
            </Button>
            <Button onClick={() => setRemoving(null)}>Cancel</Button>
          </div>
        </Modal>
      )}
    </div>
  );
}

interface GoalCardProps {
  goal: GoalView;
  price: number;
  primary: boolean;
  wastefulUsd: number;
  wastefulName: string;
  setting: boolean;
  onEdit(): void;
  onMakePrimary(): void;
  onDelete(): void;
}

function GoalCard({ goal, price, primary, wastefulUsd, wastefulName, setting, onEdit, onMakePrimary, onDelete }: GoalCardProps) {
  const progress = goalProgress(goal);
  const [saved, outOf] = savedLine(goal);
  const delay = delayDays(wastefulUsd, monthlyPaceUsd(goal, price));
  return (
    <Card class={`goal-card${primary ? ' primary' : ''}`} data-goal={goal.id}>
      <div class="goal-card-head">
        <div class="goal-card-titles">
          {primary && <span class="goal-chip">PRIMARY</span>}
          <h2 class="goal-name">{goal.name}</h2>
          <div class="goal-target num">{targetLine(goal, price)}</div>
        </div>
        <GoalMenu primary={primary} setting={setting} onEdit={onEdit} onMakePrimary={onMakePrimary} onDelete={onDelete} />
      </div>
      <div class="goal-percent num">{progress.percent}%</div>
      <div class="goal-bar" aria-hidden="true">
        <span style={{ width: `${progress.bar}%` }} />
      </div>
      <div class="goal-saved num">
        <b>{saved}</b> {outOf}
      </div>
      <dl class="goal-facts">
        <div>
          <dt>At your current pace</dt>
          <dd class="goal-pace">{progress.paceLabel}</dd>
        </div>
        <div>
          <dt>This month's {wastefulName} spending</dt>
          <dd class={`goal-delay num${delay > 0 ? ' slower' : ''}`}>{delay} days slower</dd>
        </div>
        <div>
          <dt>Monthly pace</dt>
          <dd class="goal-monthly num">{monthlyLabel(goal)}</dd>
        </div>
      </dl>
    </Card>
  );
}

interface GoalMenuProps {
  primary: boolean;
  setting: boolean;
  onEdit(): void;
  onMakePrimary(): void;
  onDelete(): void;
}

// The options of one goal. Closes when an entry is chosen, on a press outside it, or on Escape.
function GoalMenu({ primary, setting, onEdit, onMakePrimary, onDelete }: GoalMenuProps) {
  const { open, setOpen, root } = usePopover();

  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div class="goal-menu" ref={root}>
      <button
        type="button"
        class="goal-menu-button"
        aria-label="Goal options"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <svg width="18" height="18" viewBox="0 0 20 20" fill="currentColor" aria-hidden="true">
          <circle cx="4.5" cy="10" r="1.6" />
          <circle cx="10" cy="10" r="1.6" />
          <circle cx="15.5" cy="10" r="1.6" />
        </svg>
      </button>
      {open && (
        <div class="goal-menu-list" role="menu">
          <button type="button" role="menuitem" class="goal-menu-item" onClick={choose(onEdit)}>
            Edit
          </button>
          {!primary && (
            <button type="button" role="menuitem" class="goal-menu-item" disabled={setting} onClick={choose(onMakePrimary)}>
              {setting ? 'Setting…' : 'Make primary'}
            </button>
          )}
          <button type="button" role="menuitem" class="goal-menu-item danger" onClick={choose(onDelete)}>
            Delete
          </button>
        </div>
      )}
    </div>
  );
}

SECTION_VIEWS.goals = GoalsPage;
