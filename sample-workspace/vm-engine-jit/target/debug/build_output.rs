// TODO: generated build output, never reported
