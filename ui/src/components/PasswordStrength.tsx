import { useT } from '../i18n';
import { passwordBits, strengthOf } from '../passwordStrength';

// The new password's estimated strength, and what forgetting it costs.
export function PasswordStrength({ password }: { password: string }) {
  const t = useT();
  const bits = passwordBits(password);
  return (
    <div>
      {password !== '' && (
        <p class="strength-text" aria-live="polite">
          {t('strength.label', { level: t(`strength.${strengthOf(bits)}`), bits })}
        </p>
      )}
      <p class="strength-text">{t('strength.warning')}</p>
    </div>
  );
}
