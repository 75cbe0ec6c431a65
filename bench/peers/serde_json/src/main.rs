//! The work of `velmora format`, done with serde_json: reads a JSON file,
//! parses it into a generic value and prints it indented with two spaces.
//! A yardstick for bench/run, not part of velmora.
//!
//! usage: serde_peer FILE > OUTPUT

use std::io::{BufWriter, Write};
use std::process::ExitCode;

fn run(path: &str) -> Result<(), String> {
    let bytes = std::fs::read(path).map_err(|e| format!("cannot read '{path}': {e}"))?;
    let value: serde_json::Value =
        serde_json::from_slice(&bytes).map_err(|e| format!("cannot parse '{path}': {e}"))?;
    drop(bytes);
    let stdout = std::io::stdout();
    let mut out = BufWriter::with_capacity(1 << 16, stdout.lock());
    serde_json::to_writer_pretty(&mut out, &value).map_err(|e| format!("cannot write: {e}"))?;
    out.write_all(b"\n").and_then(|_| out.flush()).map_err(|e| format!("cannot write: {e}"))
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 2 {
        eprintln!("usage: serde_peer FILE > OUTPUT");
        return ExitCode::from(2);
    }
    match run(&args[1]) {
        Ok(()) => ExitCode::SUCCESS,
        Err(text) => {
            eprintln!("serde_peer: {text}");
            ExitCode::FAILURE
        }
    }
}
