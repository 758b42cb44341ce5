// TODO: this file is a test and the report skips it
#[test]
fn vcpu_starts_without_hotplug() {}
