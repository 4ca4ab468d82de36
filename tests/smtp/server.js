'use strict';
// The SMTP server that the mail sender's tests talk to. It listens on 127.0.0.1 at a port of the
// system's choosing and reports, as one JSON object per line on standard output, first
// {"port": N} and then what it receives. Its one argument is a JSON object of options:
//
//   kind "smtp-server": a real server (npm smtp-server) speaking LOGIN.
//     starttls   offer STARTTLS with the PEM files key and cert (default false)
//     auth       offer AUTH LOGIN (default true); accepts only user/password
//     stall      "mail": never answer MAIL FROM
//     brief      report only messages, each by its Subject line instead of its raw text, so
//                that many sends do not fill the pipe before the test reads it
//     reports {"event":"connect"} per connection, {"event":"auth",...} for every attempt and
//     {"event":"message",...} per mail.
//
//   kind "scripted": a minimal plain-text peer whose LOGIN challenges and replies are chosen.
//     silent      accept connections and never send anything
//     ehlo        lines of the EHLO reply (the first is the greeting); null refuses EHLO
//     challenges  texts of the LOGIN challenges, sent Base64-encoded one after the other
//     authReply   the reply after the last answer (default "235 2.7.0 Authentication successful")
//     reports {"event":"connect"}, {"event":"line"} for every command line, {"event":"answer"}
//     with each decoded AUTH answer ("*" as it is), and {"event":"data"} with the exact bytes
//     of DATA up to and including the end-of-data line.
//
// It runs until it is killed or its parent process ends.

const fs = require('fs');
const net = require('net');

function report(event) {
  // Written synchronously, so every event is in the pipe before the reply that follows it.
  fs.writeSync(1, JSON.stringify(event) + '\n');
}

const options = JSON.parse(process.argv[2] || '{}');

// A test that dies without ending the peer leaves it to init: then it ends itself.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 500).unref();

function listen(server) {
  server.on('error', err => report({ event: 'error', message: err.message }));
  // SMTPServer keeps its net.Server in .server.
  const socket = server.server || server;
  server.listen(0, '127.0.0.1', () => report({ port: socket.address().port }));
}

function smtpServer() {
  const { SMTPServer } = require('smtp-server');
  const tls = options.starttls
    ? { key: fs.readFileSync(options.key), cert: fs.readFileSync(options.cert) }
    : {};
  const disabled = [];
  if (!options.starttls) disabled.push('STARTTLS');
  if (options.auth === false) disabled.push('AUTH');

  const server = new SMTPServer({
    ...tls,
    secure: false,
    logger: false,
    disabledCommands: disabled,
    authMethods: ['LOGIN'],
    authOptional: options.auth === false,
    allowInsecureAuth: !options.starttls,
    onConnect(session, callback) {
      if (!options.brief) report({ event: 'connect' });
      callback();
    },
    onAuth(auth, session, callback) {
      if (!options.brief) report({
        event: 'auth',
        method: auth.method,
        username: auth.username,
        password: auth.password,
        secure: session.secure,
      });
      if (auth.username !== options.user || auth.password !== options.password) {
        return callback(new Error('Invalid username or password'));
      }
      callback(null, { user: auth.username });
    },
    onMailFrom(address, session, callback) {
      if (options.stall === 'mail') return;
      callback();
    },
    onData(stream, session, callback) {
      const chunks = [];
      stream.on('data', chunk => chunks.push(chunk));
      stream.on('end', () => {
        report({
          event: 'message',
          from: session.envelope.mailFrom.address,
          to: session.envelope.rcptTo.map(r => r.address),
          secure: session.secure,
          ...(options.brief
            ? { subject: (/^Subject: ([^\r\n]*)/m.exec(Buffer.concat(chunks).toString('utf8')) || [])[1] }
            : { raw: Buffer.concat(chunks).toString('utf8') }),
        });
        callback();
      });
    },
  });
  listen(server);
}

function scripted() {
  const b64 = text => Buffer.from(text, 'utf8').toString('base64');
  const server = net.createServer(socket => {
    report({ event: 'connect' });
    socket.on('error', err => report({ event: 'error', message: err.message }));
    if (options.silent) return;

    socket.setEncoding('utf8');
    const reply = text => socket.write(text + '\r\n');
    const challenges = options.challenges || ['Username:', 'Password:'];
    let pending = '';
    let inData = false;
    let challenge = -1; // the index of the challenge awaiting its answer, -1 outside AUTH

    function command(line) {
      if (challenge >= 0) {
        report({ event: 'answer', text: line === '*' ? '*' : Buffer.from(line, 'base64').toString() });
        if (line === '*') {
          challenge = -1;
          return reply('501 5.7.0 Authentication cancelled');
        }
        challenge += 1;
        if (challenge < challenges.length) return reply('334 ' + b64(challenges[challenge]));
        challenge = -1;
        return reply(options.authReply || '235 2.7.0 Authentication successful');
      }
      report({ event: 'line', line });
      switch (line.split(' ')[0].toUpperCase()) {
        case 'EHLO':
          if (!options.ehlo) return reply('502 5.5.1 EHLO not supported');
          return reply(
            options.ehlo.map((text, i) => (i === options.ehlo.length - 1 ? '250 ' : '250-') + text).join('\r\n')
          );
        case 'HELO':
          return reply('250 peer');
        case 'AUTH':
          challenge = 0;
          return reply('334 ' + b64(challenges[0]));
        case 'MAIL':
        case 'RCPT':
          return reply('250 2.1.0 OK');
        case 'DATA':
          inData = true;
          return reply('354 End data with <CR><LF>.<CR><LF>');
        case 'QUIT':
          reply('221 2.0.0 Bye');
          return socket.end();
        default:
          return reply('502 5.5.2 Command not recognised');
      }
    }

    socket.on('data', chunk => {
      pending += chunk;
      for (;;) {
        if (inData) {
          const end = pending.indexOf('\r\n.\r\n');
          if (end < 0) return;
          report({ event: 'data', raw: pending.slice(0, end + 5) });
          pending = pending.slice(end + 5);
          inData = false;
          reply('250 2.0.0 Accepted');
          continue;
        }
        const lineEnd = pending.indexOf('\n');
        if (lineEnd < 0) return;
        const line = pending.slice(0, lineEnd).replace(/\r$/, '');
        pending = pending.slice(lineEnd + 1);
        command(line);
      }
    });
    reply('220 peer ESMTP');
  });
  listen(server);
}

if (options.kind === 'smtp-server') smtpServer();
else if (options.kind === 'scripted') scripted();
else {
  process.stderr.write('unknown kind: ' + options.kind + '\n');
  process.exit(2);
}
