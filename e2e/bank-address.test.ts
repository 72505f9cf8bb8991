// The bank-link service the user chose in Settings: the host's credential follows the address,
// at once and after a restart, never goes to the old service, and what the chosen service gets is
// its own credential, not the one the built-in service knows this installation by.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { BANK_PATHS, BankFake } from './fakes/bank';
import { launch, makeHome, storedSecret, useServices, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let builtIn: BankFake;
let chosen: BankFake;

beforeEach(async () => {
  home = makeHome();
  builtIn = await BankFake.start();
  chosen = await BankFake.start();
  useServices(home, { bankLink: builtIn.base });
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await builtIn.stop();
  await chosen.stop();
  home.remove();
});

const sync = () =>
  app!.driver.executeAsyncScript<{ ok: boolean; error: string | null }>(
    `const done = arguments[arguments.length - 1];
     window.__pellory.bank().syncBanks().then((r) => done({ ok: r.ok, error: r.error }));`,
  );
const choose = (address: string | null) =>
  app!.driver.executeScript(`window.__pellory.provider.settings.patch({ bankLinkEndpoint: arguments[0] })`, address);
const authorizations = (fake: BankFake) => fake.calls.map((c) => c.authorization);

describe('the chosen bank-link service', () => {
  it('gets its own credential, at once and after a restart, and the old service gets none', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    await choose(chosen.base);
    expect((await sync()).error).toBe('Your banks need to be connected again on this device — disconnect them, then connect again.');
    const master = storedSecret(home, 'bank-link-credential');
    expect(master).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const own = chosen.calls[0]!.authorization;
    expect(own).toMatch(/^Bearer [A-Za-z0-9_-]{43}$/);
    expect(own).not.toBe(`Bearer ${master}`);
    expect(builtIn.calls).toEqual([]);

    // A request of the pages to the old service carries nothing.
    await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__pellory.coreFetch(arguments[0], { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
         .then(() => done(), () => done());`,
      `${builtIn.base}${BANK_PATHS.sync}`,
    );
    expect(authorizations(builtIn)).toEqual([undefined]);

    // Stored in the document, the choice holds after a restart.
    await app.driver.wait(() => readStore(home).data.settings.bankLinkEndpoint === chosen.base, 5_000, 'the setting saved');
    await app.quit();
    app = await launch(home);
    chosen.accept(own!.slice('Bearer '.length));
    expect(await sync()).toEqual({ ok: true, error: null });
    expect(authorizations(chosen)).toEqual([own, own]);
    expect(builtIn.calls).toHaveLength(1);

    // Back to the built-in service: its own credential goes there, nothing more to the other.
    await choose(null);
    builtIn.accept(master!);
    expect(await sync()).toEqual({ ok: true, error: null });
    expect(authorizations(builtIn)).toEqual([undefined, `Bearer ${master}`]);
    expect(chosen.calls).toHaveLength(2);

    // An address the host does not take (plain http elsewhere than on this machine): nothing is sent.
    await choose('http://bank.example.invalid');
    expect((await sync()).error).toMatch(/^The bank-link service must be an https:\/\/ address/);
    expect(builtIn.calls).toHaveLength(2);
    expect(chosen.calls).toHaveLength(2);
  });
});
