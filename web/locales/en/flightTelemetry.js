// Texts of the flightTelemetry namespace.
export default {
}
