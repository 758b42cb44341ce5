//! GDB remote protocol server with variable inspection.

use std::io::{Read, Write};
use std::net::{TcpListener, TcpStream};

use super::call_stack_tracker::VariableValue;

pub struct EnhancedGdbServer {
    listener: TcpListener,
}

impl EnhancedGdbServer {
    pub fn bind(address: &str) -> std::io::Result<Self> {
        Ok(Self { listener: TcpListener::bind(address)? })
    }

    pub fn accept(&self) -> std::io::Result<TcpStream> {
        let (stream, _) = self.listener.accept()?;
        Ok(stream)
    }

    pub fn encode_variable(value: &super::call_stack_tracker::VariableValue) -> String {
        match value {
            VariableValue::Integer(v) => format!("{v:x}"),
            VariableValue::Pointer(p) => format!("{p:016x}"),
            VariableValue::Bytes(b) => b.iter().map(|x| format!("{x:02x}")).collect(),
        }
    }

    pub fn send_packet(stream: &mut TcpStream, payload: &str) -> std::io::Result<()> {
        let checksum = payload.bytes().fold(0u8, |acc, b| acc.wrapping_add(b));
        write!(stream, "${payload}#{checksum:02x}")?;
        let mut ack = [0u8; 1];
        stream.read_exact(&mut ack)
    }
}
