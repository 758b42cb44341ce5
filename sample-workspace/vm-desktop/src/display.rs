//! Display output of the desktop front-end: framebuffer frames and the serial console.

use std::error::Error;

/// Pixel layout of the guest's framebuffer.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum PixelFormat {
    Rgb888,
    Argb8888,
}

pub struct DisplayRenderer {
    format: PixelFormat,
    frames_rendered: u64,
}

impl DisplayRenderer {
    pub fn new(format: PixelFormat) -> Self {
        Self { format, frames_rendered: 0 }
    }

    pub fn format(&self) -> PixelFormat {
        self.format
    }

    /// Encodes one raw frame of the guest's framebuffer for the desktop window.
    pub fn render_framebuffer(&mut self, raw_data: &[u8]) -> Result<Vec<u8>, Box<dyn Error>> {
        self.frames_rendered += 1;
        unimplemented!() // TODO: Implement framebuffer rendering
    }

    /// Turns the guest's serial console output into HTML for the console view.
    pub fn render_console(&self, text: &str) -> Result<String, Box<dyn Error>> {
        // TODO: Implement ANSI escape sequence parsing
    }

    pub fn frames_rendered(&self) -> u64 {
        self.frames_rendered
    }
}
