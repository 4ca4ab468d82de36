import { lang, languages, setLanguage, t } from "../i18n";

export function LanguageSwitch() {
  return (
    <div class="field language">
      <label for="language">{t("lang.label")}</label>
      <select id="language" value={lang()} onChange={(e) => void setLanguage(e.currentTarget.value)}>
        {languages.map((l) => (
          <option key={l.code} value={l.code}>
            {t(l.name)}
          </option>
        ))}
      </select>
    </div>
  );
}
