import { useState } from "preact/hooks";
import { api } from "../api";
import { fmtDateTime, t } from "../i18n";
import { Confirm, ErrorLine, Field, Loading, useAction, useLoad } from "../ui/common";
import { FieldsManager } from "../ui/fields";
import { LanguageSwitch } from "../ui/language";
import { ThemeSwitch } from "../ui/theme";
import { ReminderSettingsCard } from "../ui/reminders";

export function Account() {
  const me = useLoad(() => api.me(), []);
  return (
    <main class="page" id="main">
      <h1>{t("account.title")}</h1>
      <section class="card" aria-labelledby="me-title">
        <h2 id="me-title">{t("account.me")}</h2>
        <ErrorLine error={me.error} />
        {me.loading && <Loading />}
        {me.data && <p>{t("account.signedInAs", { name: me.data })}</p>}
        <button type="button" class="button" onClick={() => api.signOut()}>
          {t("account.signOut")}
        </button>
      </section>
      {me.data && <Rename current={me.data} onRenamed={me.reload} />}
      <Password />
      <Sessions />
      <AddUser />
      <section class="card" aria-labelledby="settings-title">
        <h2 id="settings-title">{t("account.settings")}</h2>
        <LanguageSwitch />
        <ThemeSwitch />
      </section>
      <FieldsManager />
      <ReminderSettingsCard />
      <Backup />
    </main>
  );
}

function Rename({ current, onRenamed }: { current: string; onRenamed: () => void }) {
  const [name, setName] = useState(current);
  const [asking, setAsking] = useState(false);
  return (
    <section class="card" aria-labelledby="rename-title">
      <h2 id="rename-title">{t("account.rename")}</h2>
      <form
        class="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim() && name.trim() !== current) setAsking(true);
        }}
      >
        <Field label={t("field.newUsername")} id="rename-me" hint={t("account.renameHint")}>
          <input
            id="rename-me"
            required
            autoComplete="username"
            value={name}
            aria-describedby="rename-me-hint"
            onInput={(e) => setName(e.currentTarget.value)}
          />
        </Field>
        <button type="submit" class="button">
          {t("account.renameSubmit")}
        </button>
      </form>
      {asking && (
        <Confirm
          title={t("account.renameConfirmTitle")}
          text={<p>{t("account.renameConfirm", { name: name.trim() })}</p>}
          confirm={t("account.renameSubmit")}
          danger={false}
          onConfirm={async () => {
            await api.updateMe({ username: name.trim() });
            await api.renamed();
            onRenamed();
          }}
          onClose={() => setAsking(false)}
        />
      )}
    </section>
  );
}

function Password() {
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const [done, setDone] = useState(false);
  const action = useAction();
  return (
    <section class="card" aria-labelledby="password-title">
      <h2 id="password-title">{t("account.password")}</h2>
      <form
        onSubmit={async (e) => {
          e.preventDefault();
          setDone(false);
          if (password !== again) return action.setError(t("account.passwordsDiffer"));
          if (!password.trim()) return action.setError(t("account.passwordEmpty"));
          if (await action.run(() => api.updateMe({ password }))) {
            setPassword("");
            setAgain("");
            setDone(true);
          }
        }}
      >
        <Field label={t("field.newPassword")} id="new-password">
          <input
            id="new-password"
            type="password"
            autoComplete="new-password"
            required
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </Field>
        <Field label={t("field.passwordAgain")} id="new-password-again">
          <input
            id="new-password-again"
            type="password"
            autoComplete="new-password"
            required
            value={again}
            onInput={(e) => setAgain(e.currentTarget.value)}
          />
        </Field>
        <ErrorLine error={action.error} />
        {done && (
          <p class="notice" role="status">
            {t("account.passwordChanged")}
          </p>
        )}
        <button type="submit" class="button" disabled={action.busy}>
          {t("account.passwordSubmit")}
        </button>
      </form>
    </section>
  );
}

// The devices signed in as this user: any one can be signed out from here, or all at once.
function Sessions() {
  const list = useLoad(() => api.sessions(), []);
  const action = useAction();
  const [everywhere, setEverywhere] = useState(false);
  const end = (id: number, current: boolean) =>
    action.run(async () => {
      await api.endSession(id);
      if (current) api.signOut();
      else list.reload();
    });
  return (
    <section class="card" aria-labelledby="sessions-title">
      <h2 id="sessions-title">{t("sessions.title")}</h2>
      <p class="muted">{t("sessions.intro")}</p>
      <ErrorLine error={list.error} />
      {list.loading && <Loading />}
      {list.data && list.data.length === 0 && <p class="muted">{t("sessions.none")}</p>}
      {list.data && list.data.length > 0 && (
        <ul class="sessions">
          {list.data.map((s) => (
            <li key={s.id} class="session-row">
              <div>
                <strong>{s.device || t("sessions.unknownDevice")}</strong>
                {s.current && <span class="badge">{t("sessions.current")}</span>}
                <div class="muted">
                  {t("sessions.detail", { ip: s.ip, used: fmtDateTime(new Date(s.last_used_at)) })}
                </div>
              </div>
              <button
                type="button"
                class="button"
                disabled={action.busy}
                aria-label={t("sessions.endNamed", { device: s.device || t("sessions.unknownDevice") })}
                onClick={() => void end(s.id, s.current)}
              >
                {t("sessions.end")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <ErrorLine error={action.error} />
      <button type="button" class="button" onClick={() => setEverywhere(true)}>
        {t("sessions.everywhere")}
      </button>
      {everywhere && (
        <Confirm
          title={t("sessions.everywhereTitle")}
          text={<p>{t("sessions.everywhereConfirm")}</p>}
          confirm={t("sessions.everywhere")}
          danger={true}
          onConfirm={() => api.endAllSessions()}
          onClose={() => setEverywhere(false)}
        />
      )}
    </section>
  );
}

function AddUser() {
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [added, setAdded] = useState<string | null>(null);
  const action = useAction();
  return (
    <section class="card" aria-labelledby="add-user-title">
      <h2 id="add-user-title">{t("account.addUser")}</h2>
      <p class="muted">{t("account.addUserIntro")}</p>
      <form
        onSubmit={async (e) => {
          e.preventDefault();
          setAdded(null);
          if (await action.run(() => api.addUser(name.trim(), password))) {
            setAdded(name.trim());
            setName("");
            setPassword("");
          }
        }}
      >
        <Field label={t("field.username")} id="add-user-name">
          <input
            id="add-user-name"
            required
            autoComplete="off"
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
          />
        </Field>
        <Field label={t("field.password")} id="add-user-password">
          <input
            id="add-user-password"
            type="password"
            autoComplete="new-password"
            required
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </Field>
        <ErrorLine error={action.error} />
        {added && (
          <p class="notice" role="status">
            {t("account.userAdded", { name: added })}
          </p>
        )}
        <button type="submit" class="button primary" disabled={action.busy}>
          {t("account.addUserSubmit")}
        </button>
      </form>
    </section>
  );
}

function Backup() {
  const action = useAction();
  return (
    <section class="card" aria-labelledby="backup-title">
      <h2 id="backup-title">{t("backup.title")}</h2>
      <p class="muted">{t("backup.intro")}</p>
      <button
        type="button"
        class="button"
        disabled={action.busy}
        onClick={() =>
          action.run(async () => {
            const { blob, name } = await api.backup();
            const url = URL.createObjectURL(blob);
            const a = document.createElement("a");
            a.href = url;
            a.download = name;
            document.body.append(a);
            a.click();
            a.remove();
            setTimeout(() => URL.revokeObjectURL(url), 10000);
          })
        }
      >
        {action.busy ? t("backup.working") : t("backup.download")}
      </button>
      <ErrorLine error={action.error} />
    </section>
  );
}
