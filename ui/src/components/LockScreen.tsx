import { Eye, EyeOff, TreePine } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { errorText, setupMasterPassword, unlock } from '../api';
import { pageStore, usePageStore } from '../store';

export function LockScreen() {
  const view = usePageStore((s) => s.view);
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);

  const setup = view === 'setup';
  // Both fields follow the one visibility flag.
  const fieldType = visible ? ({ type: 'text' } as const) : ({ type: 'password' } as const);

  const submit = async () => {
    if (password === '') return;
    const { setError, setView } = pageStore.getState();
    if (setup && password !== confirmation) {
      setError('两次密码不一致');
      return;
    }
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
            class="lock-field password-field"
            {...fieldType}
            placeholder="主密码"
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
            onKeyDown={(e) => {
              // In setup mode Enter belongs to the confirmation field only.
              if (e.key === 'Enter' && !setup) void submit();
            }}
          />
          <ToggleIcon
            class="visibility-toggle"
            size={18}
            role="button"
            aria-label={visible ? '隐藏密码' : '显示密码'}
            onClick={() => setVisible((v) => !v)}
          />
        </div>
        {setup && (
          <input
            class="lock-field"
            {...fieldType}
            placeholder="确认密码"
            value={confirmation}
            onInput={(e) => setConfirmation(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void submit();
            }}
          />
        )}
        <button
          class="primary-button lock-button"
          type="button"
          disabled={busy}
          onClick={() => void submit()}
        >
          {busy ? '处理中...' : setup ? '创建密码' : '解锁'}
        </button>
      </div>
    </div>
  );
}
