import { useT } from '../i18n';
import { passwordBits, strengthOf } from '../passwordStrength';

const LEVEL_KEYS = { weak: 'strength.weak', fair: 'strength.fair', strong: 'strength.strong' } as const;

// The new password's estimated strength, and what forgetting it costs.
export function PasswordStrength({ password }: { password: string }) {
  const t = useT();
  const bits = passwordBits(password);
  const level = strengthOf(bits);
  const label = t('strength.label', { level: t(LEVEL_KEYS[level]), bits });
  return (
    <div>
      {password !== '' && (
        <>
          <p class="strength-text" aria-live="polite">
            {label}
          </p>
        </>
      )}
      <p class="strength-text">{t('strength.warning')}</p>
    </div>
  );
}
