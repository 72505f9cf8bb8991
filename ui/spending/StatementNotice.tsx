// The frame's dialog "csv": importing a bank statement (statement/StatementDialog.tsx). Loading
// this module also adds the statement imports' operations to the store provider.

import { DIALOGS } from '../context/registries';
import { StatementDialog } from './statement/StatementDialog';
import './statement/imports';

DIALOGS.csv = StatementDialog;
