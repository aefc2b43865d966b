import { Eye, EyeOff, TreePine } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, setupMasterPassword, unlock } from '../api';
import { pageStore, usePageStore } from '../store';
import { useInFlight } from './buttonState';

export function LockScreen() {
  const view = usePageStore((s) => s.view);
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const passwordField = useRef<HTMLInputElement>(null);
  const confirmationField = useRef<HTMLInputElement>(null);
  // A second Enter or click while the call runs would start a second Argon2 run.
  const [, once] = useInFlight();

  useEffect(() => passwordField.current?.focus(), []);

  const setup = view === 'setup';
  // Both fields follow the one visibility flag.
  const fieldType = visible ? ({ type: 'text' } as const) : ({ type: 'password' } as const);

  const send = async () => {
    const { setError, setView } = pageStore.getState();
    setBusy(true);
    try {
      await (setup ? setupMasterPassword(password) : unlock(password));
      setView('main');
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const submit = () =>
    once(() => {
      if (password === '') return;
      if (setup && password !== confirmation) {
        pageStore.getState().setError('两次密码不一致');
        return;
      }
      return send();
    });

  const ToggleIcon = visible ? EyeOff : Eye;

  return (
    <div class="lock-screen">
      <div class="lock-content">
        <div class="lock-emblem">
          <TreePine size={32} color="#fff" />
        </div>
        <h1 class="lock-title">星枝录</h1>
        <p class="lock-hint">{setup ? '设置主密码以保护数据' : '输入主密码解锁'}</p>
        <div class="password-wrap">
          <input
            ref={passwordField}
            class="lock-field password-field"
            {...fieldType}
            placeholder="主密码"
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
            onKeyDown={(e) => {
              // In setup mode Enter moves on to the confirmation, which submits.
              if (e.key !== 'Enter') return;
              if (setup) confirmationField.current?.focus();
              else submit();
            }}
          />
          <button
            type="button"
            class="icon-button visibility-toggle"
            aria-label={visible ? '隐藏密码' : '显示密码'}
            aria-pressed={visible}
            onClick={() => setVisible((v) => !v)}
          >
            <ToggleIcon size={18} />
          </button>
        </div>
        {setup && (
          <input
            ref={confirmationField}
            class="lock-field"
            {...fieldType}
            placeholder="确认密码"
            value={confirmation}
            onInput={(e) => setConfirmation(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') submit();
            }}
          />
        )}
        <button class="primary-button lock-button" type="button" disabled={busy} onClick={submit}>
          {busy ? '处理中...' : setup ? '创建密码' : '解锁'}
        </button>
      </div>
    </div>
  );
}
