//! Desktop front end: window, input and display.

pub mod display;

pub struct Window {
    pub width: u32,
    pub height: u32,
}

impl Window {
    pub fn resize(&mut self, width: u32, height: u32) {
        // TODO: refactor resize handling into the display module
        self.width = width;
        self.height = height;
    }
}
