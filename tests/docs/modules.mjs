// Imports a package of tests/docs/node_modules, or says how to install them.
export async function load(name) {
  try {
    return await import(name);
  } catch (err) {
    if (err.code !== "ERR_MODULE_NOT_FOUND") throw err;
    console.error(`${name} is not installed: run  npm ci --prefix tests/docs`);
    process.exit(1);
  }
}
