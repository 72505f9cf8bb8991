// The spending page.

import type { JSX } from 'preact';

import { usePage } from '../frame/context';
import { SECTION_VIEWS } from '../frame/dialogs';
import { Button } from '../kit/Button';
import { RecurringCard } from './RecurringCard';
import './spending.css';

export function SpendingPage(): JSX.Element {
  const page = usePage();
  const bankSync = page.snapshot.settings.txnMode === 'auto';
  return (
    <div class="spending-page">
      <div class="spending-tools">
        {!bankSync && (
          <Button variant="primary" pill onClick={() => page.openModal('addtxn')}>
            + Add transaction
          </Button>
        )}
      </div>
      <RecurringCard />
    </div>
  );
}

SECTION_VIEWS.spending = SpendingPage;
