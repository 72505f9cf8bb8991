// The Settings page's "NETWORK" group: how every request Pellory makes reaches the outside world
// (direct, the system's proxy settings, a SOCKS5 or an HTTP proxy, or Tor on this computer in one
// press), applied at once, and a check of the chosen route.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import {
  CONNECTION_KEY,
  CONNECTION_MODES,
  isProxyMode,
  readConnection,
  storedConnection,
  TOR,
  type ConnectionMode,
  type ConnectionSetting,
} from '../../data/connection';
import { coreFetch } from '../../data/http';
import { usePage } from '../../context/page';
import { Button } from '../../kit/Button';
import { TextInput } from '../../kit/Field';
import { checkConnection, checkText, connectionChoice, fieldsForMode, type ProxyFields } from './network';
import { Group, Row } from './rows';

function fieldsOf(setting: ConnectionSetting | null): ProxyFields {
  return { host: setting?.host ?? '', port: setting?.port === undefined ? '' : String(setting.port) };
}

export function NetworkGroup(): JSX.Element {
  const { snapshot, provider } = usePage();
  const stored = readConnection(storedConnection(snapshot.settings));
  const [mode, setMode] = useState<ConnectionMode>(stored?.mode ?? 'direct');
  const [fields, setFields] = useState<ProxyFields>(() => fieldsOf(stored));
  const [errors, setErrors] = useState<{ host: string | null; port: string | null }>({ host: null, port: null });
  const [check, setCheck] = useState<{ running: boolean; text: string | null }>({ running: false, text: null });
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  // The stored setting changed (Tor chosen, a restore): the row follows it.
  const storedKey = JSON.stringify(stored);
  useEffect(() => {
    if (!stored) return;
    setMode(stored.mode);
    if (isProxyMode(stored.mode)) setFields(fieldsOf(stored));
  }, [storedKey]);

  const apply = (setting: ConnectionSetting) => {
    try {
      provider.settings.patch({ [CONNECTION_KEY]: setting });
    } catch (error) {
      console.error('[settings] connection save failed:', error);
    }
  };

  // Applies `nextMode` with the typed address; an address that is not one stays unapplied and
  // says why, and the route stays the last one that was.
  const choose = (nextMode: ConnectionMode, typed: ProxyFields = fields) => {
    const nextFields = fieldsForMode(nextMode, typed);
    setMode(nextMode);
    setFields(nextFields);
    const choice = connectionChoice(nextMode, nextFields);
    setErrors({ host: choice.hostError, port: choice.portError });
    if (choice.setting && JSON.stringify(choice.setting) !== storedKey) apply(choice.setting);
  };

  const runCheck = async () => {
    if (check.running) return;
    setCheck({ running: true, text: null });
    const result = await checkConnection(coreFetch);
    if (live.current) setCheck({ running: false, text: checkText(result) });
  };

  const proxy = isProxyMode(mode);
  const commitOnEnter = (event: JSX.TargetedKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') choose(mode);
  };

  return (
    <Group title="NETWORK">
      <Row
        title="Connection"
        sub="Prices, explorers, bank sync and updates all go this way. Links you open still go to your browser."
        id="set-connection"
        class="set-connection"
      >
        <div class="set-connection-line">
          <select
            class="input set-connection-select"
            aria-labelledby="set-connection"
            value={mode}
            onChange={(event) => choose(event.currentTarget.value as ConnectionMode)}
          >
            {CONNECTION_MODES.map((m) => (
              <option key={m.mode} value={m.mode}>
                {m.label}
              </option>
            ))}
          </select>
          <Button size="sm" class="set-connection-tor" onClick={() => choose(TOR.mode, fieldsOf(TOR))}>
            Tor on this computer
          </Button>
        </div>
        {proxy && (
          <div class="set-proxy-fields">
            <TextInput
              class="set-proxy-host"
              aria-label="Proxy host"
              placeholder="Host"
              spellcheck={false}
              value={fields.host}
              invalid={errors.host !== null}
              onValue={(host) => setFields({ ...fields, host })}
              onBlur={() => choose(mode)}
              onKeyDown={commitOnEnter}
            />
            <TextInput
              class="set-proxy-port"
              aria-label="Proxy port"
              placeholder="Port"
              inputMode="numeric"
              value={fields.port}
              invalid={errors.port !== null}
              onValue={(port) => setFields({ ...fields, port })}
              onBlur={() => choose(mode)}
              onKeyDown={commitOnEnter}
            />
          </div>
        )}
        {(errors.host || errors.port) && (
          <p class="field-error set-proxy-error" role="alert">
            {[errors.host, errors.port].filter(Boolean).join(' ')}
          </p>
        )}
        {!stored && (
          <p class="field-error set-proxy-error" role="alert">
            The stored connection setting can’t be used, so nothing is sent until you choose one.
          </p>
        )}
      </Row>
      <Row title="Check connection" sub={check.text ?? 'One request by the route above, timed'} class="set-connection-check">
        <Button size="sm" onClick={() => void runCheck()} disabled={check.running}>
          {check.running ? 'Checking…' : 'Check connection'}
        </Button>
      </Row>
    </Group>
  );
}
