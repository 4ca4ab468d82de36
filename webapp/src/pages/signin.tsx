import { useState } from "preact/hooks";
import { api } from "../api";
import { t } from "../i18n";
import { ErrorLine, Field, Icon, useAction } from "../ui/common";
import { LanguageSwitch } from "../ui/language";

export function SignIn({
  notice,
  onSignedIn,
}: {
  notice: "expired" | "renamed" | "signedOut" | null;
  onSignedIn: () => void;
}) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [shared, setShared] = useState(false);
  const action = useAction();
  const submit = async (e: Event) => {
    e.preventDefault();
    if (await action.run(() => api.signIn(username, password, shared))) onSignedIn();
  };
  return (
    <main class="signin" id="main">
      <form class="card signin-card" onSubmit={submit}>
        <div class="brand big">
          <span class="brand-mark" aria-hidden="true">
            <Icon name="places" size={28} />
          </span>
          {t("app.name")}
        </div>
        <h1>{t("signin.title")}</h1>
        <p class="muted">{t("signin.intro")}</p>
        {notice === "expired" && (
          <p class="notice" role="status">
            {t("signin.expired")}
          </p>
        )}
        {notice === "renamed" && (
          <p class="notice" role="status">
            {t("signin.renamed")}
          </p>
        )}
        {notice === "signedOut" && (
          <p class="notice" role="status">
            {t("signin.signedOut")}
          </p>
        )}
        <Field label={t("field.username")} id="signin-name">
          <input
            id="signin-name"
            name="username"
            autoComplete="username"
            required
            value={username}
            onInput={(e) => setUsername(e.currentTarget.value)}
          />
        </Field>
        <Field label={t("field.password")} id="signin-password">
          <input
            id="signin-password"
            name="password"
            type="password"
            autoComplete="current-password"
            required
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </Field>
        <label class="check">
          <input type="checkbox" checked={shared} onChange={(e) => setShared(e.currentTarget.checked)} />
          {t("signin.shared")}
        </label>
        <p class="muted">{shared ? t("signin.sharedHint") : t("signin.staysHint")}</p>
        <ErrorLine error={action.error} />
        <button class="button primary wide" type="submit" disabled={action.busy}>
          {t("signin.submit")}
        </button>
        <LanguageSwitch />
      </form>
    </main>
  );
}
