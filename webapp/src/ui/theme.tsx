import { useState } from "preact/hooks";
import { t } from "../i18n";
import type { Key } from "../i18n";
import { setTheme, theme, themes } from "../theme";
import type { Theme } from "../theme";

const kNames: Record<Theme, Key> = { system: "theme.system", light: "theme.light", dark: "theme.dark" };

export function ThemeSwitch() {
  const [chosen, setChosen] = useState(theme());
  return (
    <fieldset class="field theme">
      <legend>{t("theme.label")}</legend>
      <div class="segmented">
        {themes.map((th) => (
          <label key={th}>
            <input
              type="radio"
              name="theme"
              value={th}
              checked={chosen === th}
              onChange={() => {
                setTheme(th);
                setChosen(th);
              }}
            />
            {t(kNames[th])}
          </label>
        ))}
      </div>
    </fieldset>
  );
}
