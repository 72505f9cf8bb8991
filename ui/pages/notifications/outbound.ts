// The two outbound notification hooks other pages call. The desktop application sends nothing
// anywhere: both resolve at once with no value and never fail. (The support form reaches the
// vendor through the user's mail application instead; see pages/support.)

export interface SupportTicket {
  type: string;
  subject: string;
  message: string;
  goal: string;
  email: string;
}

// Called by the first-run flow once its setup has been saved; not awaited.
export function notifyOnboardingComplete(): Promise<void> {
  return Promise.resolve();
}

// Called by the support form with the ticket it sends; not awaited.
export function notifySupportTicket(ticket: SupportTicket): Promise<void> {
  void ticket;
  return Promise.resolve();
}
