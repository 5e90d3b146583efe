// The T417 module model comes here.
