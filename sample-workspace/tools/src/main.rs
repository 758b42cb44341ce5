//! Maintenance entry points of the workspace; the tools run from this crate's directory.

fn main() {
    println!("workspace maintenance");
}
