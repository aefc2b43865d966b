import { Upload } from 'lucide-preact';
import { useRef } from 'preact/hooks';
import { errorText, importData } from '../api';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { pageStore } from '../store';

const DONE_MS = 2000;

// Reads an export document chosen by the user and merges it into the stored data.
export function ImportButton() {
  const chooser = useRef<HTMLInputElement>(null);
  const [done, showDone] = useConfirmation(DONE_MS);
  const [busy, run] = useInFlight();

  const importFile = (file: File) =>
    run(async () => {
      const { setError } = pageStore.getState();
      let text: string;
      try {
        text = await file.text();
      } catch {
        setError('无法读取所选文件');
        return;
      }
      try {
        const written = await importData(text);
        showDone(`已导入 ${written.categories} 个分类、${written.skills} 个技能`);
      } catch (reason) {
        setError(errorText(reason));
      }
    });

  return (
    <>
      <button
        type="button"
        class="export-button"
        aria-busy={busy}
        onClick={() => {
          if (!busy) chooser.current?.click();
        }}
      >
        <Upload size={16} />
        {done ?? '导入数据'}
      </button>
      <input
        ref={chooser}
        type="file"
        accept=".json,application/json"
        hidden
        tabIndex={-1}
        aria-label="选择要导入的文件"
        onChange={(event) => {
          const input = event.currentTarget;
          const file = input.files?.[0];
          // Cleared, so that choosing the same file again is a change too.
          input.value = '';
          if (file) importFile(file);
        }}
      />
    </>
  );
}
